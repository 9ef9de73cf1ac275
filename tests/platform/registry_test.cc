// The registry calls: keys, values, enumeration, deletion, rights, handles
// and names, over a private hive file.
#include <cstring>

#include "platform/object_counts.h"
#include "registry_fixture.h"

namespace {

using trbtest::RegistryTest;

// Runs the registry calls against the fixture's private hive and checks their status codes, their
// out-parameters and, in places, the text of the hive file. Keys made through Create and Open are
// closed by the fixture, while handles a test gets from a direct call are closed by the test
// itself. Most tests build the keys they need first, then try the refused cases next to the
// accepted ones, so that a refusal can be told from a missing key.
constexpr const char* kDeviceKey = "SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device007";

TEST_F(RegistryTest, CreateReportsWhetherTheKeyIsNew) {
  DWORD disposition = 0;
  HKEY key = Create(kDeviceKey, &disposition);
  ASSERT_NE(key, nullptr);
  // A handle has to fit in 32 bits, even where pointers are wider.
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(key), 0xFFFFFFFFu);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  Create(kDeviceKey, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // The parents were created on the way and exist on their own.
  Create("SYSTEM\\CurrentControlSet", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  // Relative to an open key, and the key itself for an empty path.
  HKEY services = Open("SYSTEM\\CurrentControlSet\\Services", KEY_ALL_ACCESS);
  HKEY child = nullptr;
  // Neither QELDAQ nor Device007 exists yet, so one call makes both levels. The handle is not in
  // keys_, so it is closed by hand before child is used again.
  EXPECT_EQ(RegCreateKeyExA(services, "QELDAQ\\Device007", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &child, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(child);
  EXPECT_EQ(
      RegCreateKeyExA(services, "", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(child);
}

TEST_F(RegistryTest, OpenFailsForAbsentKeysAndBadPaths) {
  Create("SYSTEM\\A");
  // Starts as a non-null junk value, so the nullptr check after the failed open proves that the
  // call cleared it.
  HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1234});
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\B", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // An empty name in the middle of a path or at its start is a bad path, not an absent key,
  // although SYSTEM\A exists.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\\\A", 0, KEY_READ, &key),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SYSTEM", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\A", 0, KEY_READ, nullptr),
            ERROR_INVALID_PARAMETER);
  // A predefined root other than HKEY_LOCAL_MACHINE gets the same error as a made-up handle value.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SYSTEM", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(
      RegOpenKeyExA(reinterpret_cast<HKEY>(std::uintptr_t{0x7654320}), "SYSTEM", 0, KEY_READ, &key),
      ERROR_INVALID_HANDLE);
  EXPECT_NE(Open("SYSTEM\\A\\"), nullptr);  // a trailing backslash is harmless
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  HKEY key = Create("SYSTEM\\CurrentControlSet\\Services\\QELTRBS");
  SetDword(key, "BoardID", 55);
  HKEY same = Open("system\\currentcontrolset\\SERVICES\\qeltrbs");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(Get(same, "BOARDID").second, (std::vector<BYTE>{55, 0, 0, 0}));
  SetDword(key, "boardid", 56);  // replaces the value, keeps its first name
  EXPECT_EQ(Get(same, "BoardID").second, (std::vector<BYTE>{56, 0, 0, 0}));

  HKEY services = Open("SYSTEM\\CurrentControlSet\\Services", KEY_READ);
  char name[256];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(services, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "QELTRBS");
  // On input the size counts the whole buffer, 256; on return it counts the characters without the
  // terminator, 7 for QELTRBS.
  EXPECT_EQ(size, 7u);
  // The file keeps the spelling of the first write, although the second one used "boardid", and
  // holds the new value: 56 is 0x38, written as eight hex digits.
  EXPECT_NE(HiveText().find("\"BoardID\"=dword:00000038"), std::string::npos);
}

// One query and its expected outcome: buffer_size is passed in as the size, size_after is what the
// call must leave there, and copied tells whether the data must have reached the buffer.
struct QueryCase {
  const char* name;
  bool null_data;
  DWORD buffer_size;
  LSTATUS status;
  DWORD size_after;
  bool copied;
};

TEST_F(RegistryTest, QueryReportsSizesAndShortBuffers) {
  HKEY key = Create(kDeviceKey);
  // A 41-byte device name: too long for the 40-character field.
  const std::string long_name(40, 'N');
  // The added 1 takes in the terminator, so 40 letters are stored as 41 bytes.
  SetBytes(key, "DeviceName", REG_SZ,
           std::vector<BYTE>(long_name.c_str(), long_name.c_str() + long_name.size() + 1));
  // A buffer of 40 is one byte short: the call reports the 41 it needs and copies nothing, while
  // 41 just fits. For a missing value the size stays as it was passed in, 64 or 0.
  const QueryCase cases[] = {
      {"DeviceName", true, 0, ERROR_SUCCESS, 41, false},
      {"DeviceName", false, 40, ERROR_MORE_DATA, 41, false},
      {"DeviceName", false, 41, ERROR_SUCCESS, 41, true},
      {"DeviceName", false, 64, ERROR_SUCCESS, 41, true},
      {"Missing", false, 64, ERROR_FILE_NOT_FOUND, 64, false},
      {"Missing", true, 0, ERROR_FILE_NOT_FOUND, 0, false},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " buffer " + std::to_string(c.buffer_size));
    // The real buffer is 64 bytes whatever size the row claims. The 0xEE filling shows whether the
    // call wrote to its first byte.
    std::vector<BYTE> buffer(64, 0xEE);
    DWORD type = 99;
    DWORD size = c.buffer_size;
    EXPECT_EQ(
        RegQueryValueExA(key, c.name, nullptr, &type, c.null_data ? nullptr : buffer.data(), &size),
        c.status);
    EXPECT_EQ(size, c.size_after);
    // The type is reported even when the data does not fit.
    if (c.status == ERROR_SUCCESS || c.status == ERROR_MORE_DATA) {
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    }
    EXPECT_EQ(buffer[0], c.copied ? 'N' : 0xEE);
    if (c.copied) {
      EXPECT_EQ(buffer[40], 0);
    }
  }
  DWORD size = 4;
  BYTE byte;
  // A data buffer without a size is refused, and so, in the next call, is a non-null reserved
  // argument.
  EXPECT_EQ(RegQueryValueExA(key, "DeviceName", nullptr, nullptr, &byte, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "DeviceName", &size, nullptr, nullptr, &size),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationListsSubkeysInNameOrder) {
  HKEY parent = Create("SYSTEM\\Enum");
  // Case is ignored, a prefix comes first, and '_' sorts after the letters.
  for (const char* name : {"delta", "Alpha_", "Alpha", "charlie", "alphab", "ALPH", "Bravo"}) {
    HKEY child = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(child);
  }
  std::vector<std::string> names;
  // The loop has no bound of its own: it ends at ERROR_NO_MORE_ITEMS, and any other failure stops
  // the test.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    LSTATUS status = RegEnumKeyExA(parent, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    names.push_back(name);
  }
  // This order fits comparing names in upper case: ALPH is a prefix of ALPHA, and 'B' (0x42) sorts
  // before '_' (0x5F). Compared in lower case, '_' would come before 'b' (0x62) and Alpha_ would
  // precede alphab.
  EXPECT_EQ(names, (std::vector<std::string>{"ALPH", "Alpha", "alphab", "Alpha_", "Bravo",
                                             "charlie", "delta"}));

  char small[5];
  DWORD size = sizeof small;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExA(parent, 1, small, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumKeyExA(parent, 1, small, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

// Deleting a tree the way the configuration code does: enumerate index 0,
// delete that subtree, repeat until no more items, then the key itself.
LSTATUS DeleteTree(HKEY root, const char* path) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(root, path, 0, DELETE | KEY_ENUMERATE_SUB_KEYS, &key);
  if (status != ERROR_SUCCESS) return status;
  for (;;) {
    char name[256];
    DWORD size = sizeof name;
    // The index stays 0 because each deletion moves the remaining subkeys down; counting up would
    // skip some of them.
    status = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) {
      // The key is deleted while this function's own handle to it is still open; the handle is
      // closed after the loop.
      status = RegDeleteKeyA(root, path);
      break;
    }
    if (status != ERROR_SUCCESS) break;
    status = DeleteTree(key, name);
    if (status != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return status;
}

TEST_F(RegistryTest, OnlyKeysWithoutSubkeysCanBeDeleted) {
  HKEY device = Create("SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Device007");
  SetDword(device, "BoardID", 55);
  Create("SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Resources\\INT5");
  Create("SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Resources\\DMA1");

  // QELDAQ still has the subkeys Device007 and Resources, so the call refuses it and deletes
  // nothing.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QELDAQ"),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);

  // In name order this removes Device007, then DMA1 and INT5, then the emptied Resources, and
  // QELDAQ last. The handle in device stays open throughout, for the checks below.
  EXPECT_EQ(DeleteTree(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QELDAQ"),
            ERROR_SUCCESS);
  EXPECT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\QELDAQ"), nullptr);
  EXPECT_NE(Open("SYSTEM\\CurrentControlSet\\Services"), nullptr);
  // The deletion must have reached the file, not just the keys held in memory.
  EXPECT_EQ(HiveText().find("QELDAQ"), std::string::npos);

  // The handle still open on a deleted key fails, even once a key of that
  // name exists again.
  DWORD value = 0;
  DWORD size = 4;
  EXPECT_EQ(
      RegQueryValueExA(device, "BoardID", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_KEY_DELETED);
  Create("SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Device007");
  EXPECT_EQ(RegSetValueExA(device, "BoardID", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
            ERROR_KEY_DELETED);
  HKEY child = nullptr;
  // A null path means the key itself, and that fails on a deleted key too.
  EXPECT_EQ(RegOpenKeyExA(device, nullptr, 0, KEY_READ, &child), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, ValuesAreDeletedOneByOne) {
  HKEY key = Create(kDeviceKey);
  SetDword(key, "Interrupt", 5);
  SetDword(key, "DMA", 1);
  // Deletion ignores case as lookup does, so the second call, with the original spelling, finds
  // nothing left.
  EXPECT_EQ(RegDeleteValueA(key, "interrupt"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Interrupt"), ERROR_FILE_NOT_FOUND);
  // Get returns REG_NONE when the query fails, which here shows that the value is gone.
  EXPECT_EQ(Get(key, "Interrupt").first, static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(Get(key, "DMA").second, (std::vector<BYTE>{1, 0, 0, 0}));
}

TEST_F(RegistryTest, HandleRightsAreEnforced) {
  Create(kDeviceKey);
  // The read and write handles are on the same key, so a value set through one can be queried
  // through the other.
  HKEY read = Open(kDeviceKey, KEY_READ);
  HKEY write = Open(kDeviceKey, KEY_WRITE);
  HKEY enumerate = Open("SYSTEM", DELETE | KEY_ENUMERATE_SUB_KEYS);
  ASSERT_TRUE(read && write && enumerate);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExA(read, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExA(write, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_SUCCESS);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(write, "X", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(read, "X", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  // X exists by now, so the refusal comes from the missing right and not from a missing value.
  EXPECT_EQ(RegDeleteValueA(read, "X"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(read, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  // Opening an existing key through RegCreateKeyExA needs no right.
  EXPECT_EQ(RegCreateKeyExA(enumerate, "CurrentControlSet", 0, nullptr, 0, KEY_READ, nullptr,
                            &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  char name[256];
  // The size is both input and output, so it is set afresh before each call.
  size = sizeof name;
  // This key has no subkeys, yet the answer is not ERROR_NO_MORE_ITEMS: the right is checked
  // before the index.
  EXPECT_EQ(RegEnumKeyExA(write, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(enumerate, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
}

TEST_F(RegistryTest, ClosedAndForeignHandlesAreInvalid) {
  // Counts are compared with this starting value, so handles that are already open do not matter.
  const std::size_t before = platform::CountObjects().registry_keys;
  HKEY key = nullptr;
  // Called directly because Create would put the handle in keys_, and the fixture would then close
  // it a second time.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(platform::CountObjects().registry_keys, before + 1);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(platform::CountObjects().registry_keys, before);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD v = 0;
  EXPECT_EQ(RegSetValueExA(key, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_INVALID_HANDLE);
  // The event is a live handle, but of another kind, and RegCloseKey must not accept it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(event)), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  // Closing the predefined root reports success, unlike closing an ordinary key twice.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, NullDataWithASizeIsRefused) {
  HKEY key = Create(kDeviceKey);
  // Four bytes are claimed at a null pointer, so the call fails; with size 0, as for "Empty"
  // below, null data makes a valid empty value.
  EXPECT_EQ(RegSetValueExA(key, "X", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  // The hive is a text file with a value's name on its line, so a name with a line break is
  // refused even though its data is acceptable.
  EXPECT_EQ(RegSetValueExA(key, "Line\nBreak", 0, REG_BINARY, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // The type tells an empty value from a missing one, since Get returns no bytes for either.
  EXPECT_EQ(Get(key, "Empty").first, static_cast<DWORD>(REG_BINARY));
}

}  // namespace
