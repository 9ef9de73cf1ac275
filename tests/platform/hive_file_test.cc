// The hive file: its text, byte-exact round trips, parse errors, interrupted
// writes, other processes' changes and where the file lives.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/debug_output.h"
#include "registry_fixture.h"

namespace {

using trbtest::RegistryTest;

// Takes an explicit size because data may hold zeros or lack a terminator: Bytes("abc", 3) has
// none, Bytes("abc", 4) would include it. The size must not exceed the literal's length plus one.
std::vector<BYTE> Bytes(const char* text, std::size_t size) {
  return std::vector<BYTE>(text, text + size);
}

// A value as the configuration code stores an expansion-board entry: the
// text, its terminator, and filler up to 30 bytes that readers ignore.
std::vector<BYTE> DaughterValue() {
  // The text has 24 characters, so sizeof copies 25 bytes with the terminator and the last 5 stay
  // 0xCC. Storage that cut the value at its terminator would lose those 5.
  std::vector<BYTE> data(30, 0xCC);
  const char text[] = "   261    16     2    10";
  std::memcpy(data.data(), text, sizeof text);
  return data;
}

struct RoundTripCase {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
};

// Data for two tests: the exact round trip and the random damage. Several rows have data that
// doesn't fit its type, such as a string without a terminator, a string of no bytes and a
// REG_DWORD of three bytes, because the registry stores the bytes it is given. The row with the
// empty name is the key's default value; types 7 and 11 are REG_MULTI_SZ and REG_QWORD.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<BYTE> long_binary(200);
  // The cast keeps the low byte, so the values wrap and spread over the range: i = 37 gives 259,
  // stored as 3.
  for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<BYTE>(i * 7);
  return {
      {"Daughter 0", REG_SZ, DaughterValue()},
      {"DeviceName", REG_SZ, Bytes("TRB-620 I/O=300H", 17)},
      {"Quotes", REG_SZ, Bytes("say \"C:\\dir\\\" \xB0\xFF", 17)},
      {"NoTerminator", REG_SZ, Bytes("abc", 3)},
      {"EmptyString", REG_SZ, Bytes("", 1)},
      {"NoBytes", REG_SZ, {}},
      {"ControlCharacters", REG_SZ, Bytes("a\tb\r\n", 6)},
      {"EventMessageFile", REG_EXPAND_SZ, Bytes("%SystemRoot%\\System32\\IoLogMsg.dll", 35)},
      {"TypesSupported", REG_DWORD, {7, 0, 0, 0}},
      {"ShortDword", REG_DWORD, {1, 2, 3}},
      {"AoSettings", REG_BINARY, std::vector<BYTE>(40, 0x41)},
      {"LongBinary", REG_BINARY, long_binary},
      {"", REG_SZ, Bytes("default", 8)},
      {"Nothing", REG_NONE, {0, 1}},
      {"Multi", 7, Bytes("a\0bc\0\0", 6)},
      {"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"Name \"with\" \\ marks", REG_DWORD, {1, 0, 0, 0}},
  };
}

TEST_F(RegistryTest, EveryValueReadsBackByteForByteFromTheFile) {
  HKEY key = Create("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000");
  for (const RoundTripCase& c : RoundTripCases()) SetBytes(key, c.name, c.type, c.data);

  // A copy of the file, read by nothing but the parser.
  const std::string copy = dir_ + "/copy.reg";
  std::filesystem::copy_file(hive_, copy);
  // From here on the registry works on the copy, so what is read below must come from its text and
  // not from data kept for the first file.
  platform::SetRegistryHivePath(copy);
  HKEY reread = Open("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000", KEY_ALL_ACCESS);
  ASSERT_NE(reread, nullptr) << HiveText();
  for (const RoundTripCase& c : RoundTripCases()) {
    auto [type, data] = Get(reread, c.name);
    EXPECT_EQ(type, c.type) << "value '" << c.name << "'";
    EXPECT_EQ(data, c.data) << "value '" << c.name << "'";
  }
  // Written again, the text is the same.
  SetBytes(reread, "DeviceName", REG_SZ, Bytes("TRB-620 I/O=300H", 17));
  // DeviceName was set to the data it already had, so the copy must match the first file byte for
  // byte, with the order of keys and values, the types and the line wrapping all unchanged.
  EXPECT_EQ(ReadFile(copy), ReadFile(hive_));
}

// Fixes the exact text, so a change to the writer shows here. EventLog is created last but is
// listed before QELTRBS, while values keep the order in which they were set. Parent keys get a
// section of their own even without values. The REG_EXPAND_SZ text is written as UTF-16LE bytes:
// its 26 bytes, terminator included, become 52, wrapped as 17, 25 and 10.
TEST_F(RegistryTest, HiveIsRegistryExportText) {
  HKEY service = Create("SYSTEM\\CurrentControlSet\\Services\\QELTRBS");
  SetDword(service, "Type", 1);
  SetBytes(service, "Group", REG_SZ, Bytes("Extended Base", 14));
  HKEY device = Create("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device007");
  SetBytes(device, "DeviceName", REG_SZ, Bytes("TRB-620 I/O=300H", 17));
  // Numbers are written as eight hex digits, so 0x300 comes out as dword:00000300.
  SetDword(device, "BaseAddress", 0x300);
  SetBytes(device, "DigPortCfg", REG_BINARY, {1, 0, 0, 0, 3, 0});
  SetBytes(device, "Daughter 0", REG_SZ, Bytes(" 256", 5));
  HKEY log = Create("SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\QELHUPS");
  SetBytes(log, "EventMessageFile", REG_EXPAND_SZ, Bytes("%SystemRoot%\\IoLogMsg.dll", 26));
  EXPECT_EQ(HiveText(),
            "Windows Registry Editor Version 5.00\n"
            "; Written whole by the TRB registry: it ends with the line \"; end of hive\".\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\System]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\QELHUPS]\n"
            "\"EventMessageFile\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,\\\n"
            "  00,6f,00,74,00,25,00,5c,00,49,00,6f,00,4c,00,6f,00,67,00,4d,00,73,00,67,00,\\\n"
            "  2e,00,64,00,6c,00,6c,00,00,00\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QELTRBS]\n"
            "\"Type\"=dword:00000001\n"
            "\"Group\"=\"Extended Base\"\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device007]\n"
            "\"DeviceName\"=\"TRB-620 I/O=300H\"\n"
            "\"BaseAddress\"=dword:00000300\n"
            "\"DigPortCfg\"=hex:01,00,00,00,03,00\n"
            "\"Daughter 0\"=\" 256\"\n"
            "\n"
            "; end of hive\n");
}

TEST_F(RegistryTest, LongHexDataIsWrappedWithinEightyColumns) {
  HKEY key = Create("SYSTEM\\Wrap");
  SetBytes(key, "Daughter 15", REG_SZ, DaughterValue());
  // Each byte takes three columns with its comma. After the two-space indent and before the
  // backslash, 25 bytes fit in 80 columns, so 300 bytes need more than the 10 continuation lines
  // asked for below.
  SetBytes(key, "Blob", REG_BINARY, std::vector<BYTE>(300, 0xAB));
  std::istringstream lines(HiveText());
  std::string line;
  int continued = 0;
  bool previous_continues = false;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (previous_continues) {
      EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
      ++continued;
    }
    // Carried over to the next line, which must then start with the indent.
    previous_continues = !line.empty() && line.back() == '\\';
    if (previous_continues) {
      // A break has to come after a comma, so that no byte is split between two lines.
      EXPECT_EQ(line.substr(line.size() - 2), ",\\");
    }
  }
  EXPECT_GT(continued, 10);
}

TEST_F(RegistryTest, ExportFromTheSystemsToolsIsRead) {
  // UTF-16LE with a byte-order mark and CRLF line ends, as regedit saves.
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; imported by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device001]\r\n"
      "\"BoardID\"=dword:6d\r\n"
      "\"DeviceName\"=\"TRB-621 I/O=\xC2\xB0\"\r\n"
      "@=hex(1):41,00,\\\r\n"
      "    42,00,00,00\r\n";
  std::string utf16 = "\xFF\xFE";
  // Widening byte by byte works because the text is ASCII apart from U+00B0. Its UTF-8 form is C2
  // B0 and its UTF-16LE form B0 00, so dropping C2 and adding a zero after B0 gives the right
  // unit.
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0xC2) continue;  // the one two-byte character, U+00B0
    utf16.push_back(static_cast<char>(b));
    utf16.push_back('\0');
  }
  WriteFile(hive_, utf16);
  HKEY key = Open("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device001");
  ASSERT_NE(key, nullptr) << platform::RegistryHiveError();
  // The file has just two hex digits, and 0x6d is 109: a dword may be shorter than the eight
  // digits the writer uses.
  EXPECT_EQ(Get(key, "BoardID").second, (std::vector<BYTE>{109, 0, 0, 0}));
  // The character comes back as the single byte B0: 12 characters before it, itself and the
  // terminator make 14.
  EXPECT_EQ(Get(key, "DeviceName").second, Bytes("TRB-621 I/O=\xB0", 14));
  // A null name asks for the default value, the "@" line. Its six bytes are UTF-16 for "AB" and a
  // terminator, which the ANSI call returns as three bytes.
  EXPECT_EQ(Get(key, nullptr).second, Bytes("AB", 3));
}

struct BrokenCase {
  const char* problem;
  std::string text;
  int line;
};

TEST_F(RegistryTest, UnparsableHiveFailsEveryCallAndIsLeftAlone) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const BrokenCase cases[] = {
      {"bad header", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM]\n", 1},
      {"bad data", header + "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\"A\"=dword:1\n\"B\"=word:2\n", 5},
      {"bad hex", header + "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\"A\"=hex:01,xyz\n", 4},
      {"odd wide string", header + "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\"A\"=hex(2):41,00,42\n", 4},
      {"unterminated", header + "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\"A\"=\"text\n", 4},
      {"other root", header + "[HKEY_CURRENT_USER\\Software]\n", 3},
      {"value first", header + "\"A\"=dword:00000001\n", 3},
      {"ends inside hex", header + "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\"A\"=hex:01,\\\n", 4},
      {"deletion", header + "[-HKEY_LOCAL_MACHINE\\SYSTEM]\n", 3},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.problem);
    WriteFile(hive_, c.text);
    // Empties the debug output, so the search at the end of the loop can't find a message from an
    // earlier row.
    platform::TakeDebugOutput();
    HKEY key = nullptr;
    DWORD v = 1;
    // Four calls, two of which don't need the key to exist: a damaged file must fail as
    // ERROR_BADDB and not look like a missing key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "A", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM"), ERROR_BADDB);
    // The calls that change the registry would write the whole file anew, so going on after a
    // parse error would replace the user's text with whatever had been understood of it.
    EXPECT_EQ(ReadFile(hive_), c.text);
    const std::string error = platform::RegistryHiveError();
    // The message must name both the file and the line, so that someone can repair it by hand. The
    // same text also has to reach the debug output.
    EXPECT_NE(error.find(hive_), std::string::npos) << error;
    EXPECT_NE(error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(platform::TakeDebugOutput().find(error), std::string::npos);
  }

  // Repaired by hand, the hive works again.
  WriteFile(hive_, header + "[HKEY_LOCAL_MACHINE\\SYSTEM]\n\"A\"=dword:00000002\n");
  // No registry call comes between the repair and this check, so RegistryHiveError has to look at
  // the file again itself and not repeat the last error.
  EXPECT_EQ(platform::RegistryHiveError(), "");
  HKEY key = Open("SYSTEM");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Get(key, "A").second, (std::vector<BYTE>{2, 0, 0, 0}));
}

TEST_F(RegistryTest, InterruptedWriteLeavesThePreviousHive) {
  HKEY key = Create("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000");
  SetDword(key, "BaseAddress", 0x300);
  const std::string before = HiveText();

  // Makes the next write stop after 45 bytes, in the middle of the text.
  platform::testing::FailNextHiveWriteAfter(45);
  DWORD v = 0x220;
  EXPECT_EQ(RegSetValueExA(key, "BaseAddress", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_CANTWRITE);
  EXPECT_EQ(HiveText(), before);
  // The failed value must not linger in memory either: the handle still reads 0x300, which is 00
  // 03 00 00 in little-endian order.
  EXPECT_EQ(Get(key, "BaseAddress").second, (std::vector<BYTE>{0x00, 0x03, 0, 0}));
  // The torn temporary file is simply replaced by the next write.
  EXPECT_EQ(ReadFile(hive_ + ".tmp").size(), 45u);

  // This time the write fails before its first byte. The call must hand out no handle, and the key
  // must not exist afterwards.
  platform::testing::FailNextHiveWriteAfter(0);
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
            ERROR_CANTWRITE);
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000\\Sub"), nullptr);

  // The forced failure applies to one write, so this one succeeds even though a temporary file was
  // left behind.
  SetDword(key, "BaseAddress", 0x220);
  EXPECT_EQ(Get(key, "BaseAddress").second, (std::vector<BYTE>{0x20, 0x02, 0, 0}));
  EXPECT_NE(HiveText().find("dword:00000220"), std::string::npos);
}

// Runs `child` in a forked process; true when it exited with status 0.
template <typename Child>
bool InChildProcess(Child child) {
  pid_t pid = fork();
  // The child leaves through _exit, which skips exit handlers and the flushing of stdio buffers
  // copied from the parent. Returning instead would let it run on through the remaining tests as a
  // second test process.
  if (pid == 0) _exit(child() ? 0 : 1);
  int status = 0;
  // A failed fork gives -1 and counts as false, and so does a child killed by a signal, since
  // WIFEXITED is false for it.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(RegistryTest, AnotherProcessesWritesAreSeen) {
  HKEY key = Create("SYSTEM\\Shared");
  SetDword(key, "Counter", 1);
  EXPECT_EQ(Get(key, "Counter").second, (std::vector<BYTE>{1, 0, 0, 0}));

  ASSERT_TRUE(InChildProcess([] {
    HKEY shared = nullptr;
    // The child starts with a copy of the parent's memory, but it opens its own handle and changes
    // the file. The parent's copy of the data is out of date from then on.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Shared", 0, KEY_ALL_ACCESS, &shared) != 0) {
      return false;
    }
    DWORD v = 2;
    HKEY created = nullptr;
    return RegSetValueExA(shared, "Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) == 0 &&
           RegCreateKeyExA(shared, "FromChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                           nullptr) == 0;
  }));
  // Same size, same folder, within a moment: still noticed.
  EXPECT_EQ(Get(key, "Counter").second, (std::vector<BYTE>{2, 0, 0, 0}));
  EXPECT_NE(Open("SYSTEM\\Shared\\FromChild"), nullptr);

  // A key the other process deletes is gone for handles here too.
  HKEY from_child = Open("SYSTEM\\Shared\\FromChild", KEY_ALL_ACCESS);
  // The handle above is opened before the delete, so the failure below concerns a handle that was
  // good and not one that never opened.
  ASSERT_TRUE(InChildProcess(
      [] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Shared\\FromChild") == 0; }));
  DWORD v = 0;
  EXPECT_EQ(RegSetValueExA(from_child, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  // Made before the fork, so both processes only have to open it.
  Create("SYSTEM\\Race");
  constexpr int kValues = 40;
  auto writer = [](const char* prefix) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Race", 0, KEY_ALL_ACCESS, &key) != 0) {
      return false;
    }
    // Each set rewrites the whole file. If the two processes could interleave between reading and
    // writing, one would write back a text without the other's latest value, and some of the 80
    // names would be missing below.
    for (DWORD i = 0; i < kValues; ++i) {
      std::string name = prefix + std::to_string(i);
      if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) != 0) {
        return false;
      }
    }
    RegCloseKey(key);
    return true;
  };
  // Forks directly because InChildProcess waits for the child to finish before it returns, and
  // here both writers have to run at the same time.
  pid_t pid = fork();
  if (pid == 0) _exit(writer("Child") ? 0 : 1);
  // EXPECT and not ASSERT: a fatal failure would leave the test before waitpid, with the child
  // still running.
  EXPECT_TRUE(writer("Parent"));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  HKEY key = Open("SYSTEM\\Race");
  for (const char* prefix : {"Parent", "Child"}) {
    for (DWORD i = 0; i < kValues; ++i) {
      std::string name = prefix + std::to_string(i);
      EXPECT_EQ(Get(key, name.c_str()).second, (std::vector<BYTE>{static_cast<BYTE>(i), 0, 0, 0}))
          << name;
    }
  }
}

TEST_F(RegistryTest, HandEditsAreSeenAndAMissingFileIsEmpty) {
  EXPECT_EQ(Open("SYSTEM"), nullptr);  // no file yet: an empty registry
  // Looking up a key must not create the file.
  EXPECT_FALSE(std::filesystem::exists(hive_));
  HKEY key = Create("SYSTEM\\Edited");
  SetDword(key, "Value", 1);
  WriteFile(hive_,
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\Edited]\n"
            "\"Value\"=dword:00000002\n\"Added\"=\"by hand\"\n");
  // The handle was opened before the edit and still reads the new text, so values are not fixed at
  // the time a key is opened.
  EXPECT_EQ(Get(key, "Value").second, (std::vector<BYTE>{2, 0, 0, 0}));
  EXPECT_EQ(Get(key, "Added").second, Bytes("by hand", 8));

  // The key taken out by hand and put back: its handle fails meanwhile, then
  // names the key put back.
  WriteFile(hive_, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\Other]\n");
  DWORD size = 0;
  // Asks just for the size, which is enough to see whether the handle still has a key behind it.
  EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  WriteFile(hive_,
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\Edited]\n"
            "\"Value\"=dword:00000003\n");
  // The handle follows the key's path, so it works again once a key with that path is back in the
  // file, and it reads the new value 3.
  EXPECT_EQ(Get(key, "Value").second, (std::vector<BYTE>{3, 0, 0, 0}));
}

// Works on the environment, which the whole process shares, so SetUp saves the three variables and
// TearDown puts them back along with the default choice of path. Without that, later tests could
// use a hive in a folder that has been removed.
class HivePathTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TRB_HIVE", "XDG_STATE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that each
      // can be restored as it was. The text is copied because a later setenv may invalidate the
      // pointer from getenv.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "trb-path-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, which is why it gets the string's own
    // buffer and why `pattern` is the folder's name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // An empty path drops any path set earlier, so the environment decides again.
    platform::SetRegistryHivePath("");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    platform::SetRegistryHivePath("");
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string dir_;
};

TEST_F(HivePathTest, PathFollowsTheDocumentedRules) {
  // All sources are set at once and then taken away from the strongest to the weakest, so each
  // check shows which one wins over those that remain: the path set in code, TRB_HIVE,
  // XDG_STATE_HOME, HOME. The variables are consulted again at each call.
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  setenv("TRB_HIVE", (dir_ + "/env/hive.reg").c_str(), 1);
  platform::SetRegistryHivePath(dir_ + "/set.reg");
  EXPECT_EQ(platform::RegistryHivePath(), dir_ + "/set.reg");
  platform::SetRegistryHivePath("");
  EXPECT_EQ(platform::RegistryHivePath(), dir_ + "/env/hive.reg");
  unsetenv("TRB_HIVE");
  EXPECT_EQ(platform::RegistryHivePath(), dir_ + "/state/trb/HKLM.reg");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(platform::RegistryHivePath(), dir_ + "/home/.local/state/trb/HKLM.reg");

  // The folders are made on first use.
  HKEY key = nullptr;
  // SetUp made just dir_, so this write has to create every folder from "home" down to "trb".
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/home/.local/state/trb/HKLM.reg"));
}

}  // namespace

namespace {

// Binary data is bytes of one or two hex digits; longer runs are refused
// however long they are, and the file is left as it is.
TEST_F(RegistryTest, HexBytesOfMoreThanTwoDigitsAreRefused) {
  // The rows put the long run first, after a good byte and in the hex(2) form. The longest has 20
  // digits, more than the 16 that fit in 64 bits, so a number that overflowed while being read
  // must not pass as a byte.
  for (const char* value :
       {"hex:123", "hex:12,345", "hex:123456789", "hex:1234567890abcdef1234", "hex(2):00,fff"}) {
    const std::string text = std::string("Windows Registry Editor Version 5.00\n\n") +
                             "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=" + value + "\n";
    WriteFile(hive_, text);
    HKEY root = nullptr;
    // A null subkey asks for the root itself, so a missing key can't be the reason for the
    // failure.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS, &root), ERROR_BADDB)
        << value;
    EXPECT_EQ(HiveText(), text) << value;
  }
}

// Damaged hive files, made by seeded random edits of a good one: each is
// either read (and then written back to the same text it reads as) or
// refused with ERROR_BADDB; never a crash, never a changed file.
TEST_F(RegistryTest, DamagedFilesAreReadOrRefusedNeverMisread) {
  HKEY key = Create("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000");
  // Every round-trip case goes in, so the random edits can hit each form of data the writer
  // produces.
  for (const RoundTripCase& c : RoundTripCases()) SetBytes(key, c.name, c.type, c.data);
  const std::string good = HiveText();
  // Mostly characters that mean something in the format, so that edits tend to damage its
  // structure and not just the letters inside a string.
  const char alphabet[] = "\"\\[]@=:,()-;\n\r x0Fhexdword\xC3\xFF";
  std::uint32_t seed = 12345;
  auto next = [&] {
    // The unsigned arithmetic wraps modulo 2^32 by definition, and the seed is fixed, so a failing
    // round comes back on the next run. The shift drops the low bits, which repeat after short
    // periods in this kind of generator.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int read = 0;
  int refused = 0;
  for (int round = 0; round < 150; ++round) {
    std::string text = good;
    // One to three edits. Each erases at most 4 characters, so a text of this length can't become
    // empty and the modulo below doesn't divide by zero.
    for (int edits = 1 + next() % 3; edits > 0; --edits) {
      std::size_t at = next() % text.size();
      switch (next() % 3) {
        case 0:
          // erase stops at the end of the text when fewer characters are left than asked for.
          text.erase(at, 1 + next() % 4);
          break;
        case 1:
          // The size less one leaves out the literal's terminating zero.
          text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
          break;
        default:
          text[at] = alphabet[next() % (sizeof alphabet - 1)];
      }
    }
    WriteFile(hive_, text);
    HKEY root = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS, &root);
    if (status == ERROR_BADDB) {
      ++refused;
      EXPECT_EQ(HiveText(), text);
      continue;
    }
    ASSERT_EQ(status, ERROR_SUCCESS) << text;
    ++read;
    // What was read, written out and read again, is written out the same.
    DWORD one = 1;
    // Setting a value makes the registry write out everything it understood of the damaged text.
    // That output, not the damaged text, is what the second pass must reproduce.
    ASSERT_EQ(RegSetValueExA(root, "Probe", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    const std::string first = HiveText();
    // The added line end makes the file differ from what was last written, so the next set has to
    // parse it again and not reuse data in memory. The parser must accept the extra blank line,
    // and the writer must drop it.
    WriteFile(hive_, first + "\n");  // a change the reader must notice
    ASSERT_EQ(RegSetValueExA(root, "Probe", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(HiveText(), first) << "from:\n" << text;
    RegCloseKey(root);
  }
  // Guards the test itself: if nearly all of the 150 rounds went one way, the other branch would
  // hardly be tested.
  EXPECT_GT(read, 10);
  EXPECT_GT(refused, 10);
}

}  // namespace
