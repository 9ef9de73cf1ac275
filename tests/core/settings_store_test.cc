// The configuration store: what is written for each board, the column texts
// of the expansion entries and the TRB-623 output range, and reading back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_fixture.h"

namespace trbtest {
namespace {

using SettingsStoreTest = CoreTest;

// Stores device configurations and checks them from three sides: the structure as the writer
// completed it, the raw registry values, and the structure read back. The global
// CurrentDeviceNumber selects the device for writer and reader alike, so it is set before a
// configuration is stored. Device 0 keeps its values under the first key below and its listing
// entry under the second. Several tests then change or delete single values through plain registry
// calls to see how the reader reacts. The last tests cover the kernel service entry and the
// removal of whole key trees.
constexpr const char* kDeviceKey = "SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device000";
constexpr const char* kListingKey = "SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Device000";

// A stored value's type and bytes; empty type 0 when absent.
struct Stored {
  DWORD type = 0;
  std::vector<BYTE> data;
  // Reads up to the first zero byte, so the value must exist and be zero-terminated; padding after
  // the text is not seen.
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data.data())); }
  // Copies at most four bytes over a zero, so an absent value reads as 0. A test that expects 0
  // should check the type as well.
  DWORD Dword() const {
    DWORD v = 0;
    std::memcpy(&v, data.data(), std::min<std::size_t>(4, data.size()));
    return v;
  }
};

// Asks for type and size first with no buffer, then fetches the bytes into a vector of that size.
// A missing key returns the default result, which the tests recognise by type 0.
Stored Query(const char* key_path, const char* name) {
  Stored stored;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return stored;
  }
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &stored.type, nullptr, &size) == ERROR_SUCCESS) {
    stored.data.resize(size);
    RegQueryValueExA(key, name, nullptr, &stored.type, stored.data.data(), &size);
  }
  RegCloseKey(key);
  return stored;
}

// A key that cannot be opened for reading counts as absent, whatever the reason.
bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Column texts are stored as 30 bytes with zeros behind the text. Four columns of six characters
// make 24 bytes and leave 6 zeros. The text must not exceed 30 characters, as the copy has no
// limit of its own.
std::vector<BYTE> ColumnBytes(const std::string& text) {
  std::vector<BYTE> bytes(30, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

qel::DeviceSettings Trb620WithKsb540() {
  qel::DeviceSettings s = SettingsFor(kBoardTrb620, 0x300);
  s.CJCChannel = 2;
  // Entry 2 holds two boards at gain 10. Its channel count of 4 does not survive the write: the
  // writer puts 16 there for this type.
  s.daughters[2] = {qel::kKsb540, 4, 0, 10.0f, 2, 0};
  return s;
}

TEST_F(SettingsStoreTest, AnalogCardIsStoredAsReadableValuesAndReadsBackEqual) {
  qel::DeviceSettings written = Trb620WithKsb540();
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::WriteDeviceSettings(&written), 0u);

  // The writer completes the caller's structure too: names, entry count and channel counts are
  // filled in there, not only in the registry.
  EXPECT_STREQ(written.device_name, "TRB-620 I/O=300H");
  EXPECT_STREQ(written.driver_name, "QELTRB.dll");
  EXPECT_STREQ(written.kernel_key, "QELTRBS");
  // Counts expansion entries in use, not boards or channels: one entry with two boards and 16
  // channels gives 1.
  EXPECT_EQ(written.NumExpChan, 1u);
  EXPECT_EQ(written.daughters[2].channel_count, 16);

  EXPECT_EQ(Query(kDeviceKey, "BoardID").Dword(), 55u);
  EXPECT_EQ(Query(kDeviceKey, "BaseAddress").Dword(), 0x300u);
  EXPECT_EQ(Query(kDeviceKey, "DeviceName").Text(), "TRB-620 I/O=300H");
  EXPECT_EQ(Query(kDeviceKey, "DeviceName").type, REG_SZ);
  const Stored daughter = Query(kDeviceKey, "Daughter 2");
  EXPECT_EQ(daughter.type, REG_SZ);
  // The columns are type 261, 16 channels, 2 boards and gain 10, each right-aligned to six
  // characters.
  EXPECT_EQ(daughter.data, ColumnBytes("   261    16     2    10"));
  EXPECT_EQ(Query(kDeviceKey, "Daughter 0").type, 0u);  // type 0 entries are not written
  EXPECT_EQ(Query(kListingKey, "DriverName").Text(), "QELTRB.dll");
  EXPECT_EQ(Query(kListingKey, "BoardID").Dword(), 55u);

  // An administrator can read the hive.
  const std::string text = hive_.Text();
  EXPECT_NE(text.find("Windows Registry Editor Version 5.00"), std::string::npos);
  EXPECT_NE(text.find("\"DeviceName\"=\"TRB-620 I/O=300H\""), std::string::npos) << text;
  // The exported text shows the number in hexadecimal: 55 is 0x37.
  EXPECT_NE(text.find("\"BoardID\"=dword:00000037"), std::string::npos) << text;

  qel::DeviceSettings read;
  ASSERT_EQ(qel::ReadDeviceSettings(&read), 0u);
  // The comparison is with the structure after the write, so the fields the writer filled in have
  // to come back as well.
  EXPECT_TRUE(read == written);
}

TEST_F(SettingsStoreTest, ExpansionGainColumns) {
  struct Case {
    float gain;
    const char* text;
    float read_back;
  };
  // A gain does not always survive storing: 0.7 is written as 0.5, and 2.7 loses its fraction and
  // becomes 2. Both are already changed in the stored text, so the reader cannot recover them.
  const Case cases[] = {
      {10.0f, "   259     8     1    10", 10.0f},
      {0.5f, "   259     8     1   0.5", 0.5f},
      {0.7f, "   259     8     1   0.5", 0.5f},
      {2.7f, "   259     8     1     2", 2.0f},
  };
  for (const Case& c : cases) {
    qel::DeviceSettings s = SettingsFor(kBoardTrb621);
    s.daughters[0] = {qel::kKsb560, 0, 0, c.gain, 1, 0};
    qel::CurrentDeviceNumber = 0;
    ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
    EXPECT_EQ(Query(kDeviceKey, "Daughter 0").data, ColumnBytes(c.text)) << c.gain;
    qel::DeviceSettings read;
    ASSERT_EQ(qel::ReadDeviceSettings(&read), 0u);
    EXPECT_EQ(read.daughters[0].board_type, qel::kKsb560);
    EXPECT_EQ(read.daughters[0].channel_count, 8);
    EXPECT_EQ(read.daughters[0].board_count, 1);
    EXPECT_FLOAT_EQ(read.daughters[0].gain, c.read_back) << c.gain;
  }
}

TEST_F(SettingsStoreTest, ChannelCountsOfEachExpansionTypeOnBothWriterPaths) {
  struct Case {
    std::uint32_t type;
    std::uint16_t written_by_620_path;
    std::uint16_t written_by_623_path;
  };
  // The result depends on the board as well as the type: a kKsb520 entry gets 8 channels on the
  // TRB-620 but keeps the caller's 5 on the TRB-623, while a kKsb530 entry keeps 5 on both.
  const Case cases[] = {{qel::kKsb550, 16, 16}, {qel::kKsb520, 8, 5}, {qel::kKsb530, 5, 5},
                        {qel::kKsb560, 8, 8},   {qel::kKsb510, 8, 5}, {qel::kKsb540, 16, 16}};
  for (const Case& c : cases) {
    for (std::uint32_t board : {kBoardTrb620, kBoardTrb623}) {
      qel::DeviceSettings s = SettingsFor(board);
      s.daughters[1] = {c.type, 5, 0, 1.0f, 1, 0};
      qel::CurrentDeviceNumber = 0;
      ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
      EXPECT_EQ(s.daughters[1].channel_count,
                board == kBoardTrb620 ? c.written_by_620_path : c.written_by_623_path)
          << "type " << c.type << " board " << board;
    }
  }
}

TEST_F(SettingsStoreTest, Trb623OutputRangeTextIsByteExactAndTruncatesOnRead) {
  qel::DeviceSettings s = SettingsFor(kBoardTrb623);
  // Entries 3 and 4 are the voltage limits, high before low, which is also their order in the
  // text; the fifth is the upper current limit.
  s.ao[0] = {0, 0, 10.0f, -10.0f, 20.0f, 4.0f};
  s.daughters[3] = {qel::kKsb550, 0, 0, 100.0f, 1, 0};
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_EQ(Query(kDeviceKey, "AOSettings 0").data, ColumnBytes("     0    10   -10"));
  EXPECT_EQ(Query(kDeviceKey, "Daughter 3").data, ColumnBytes("   256    16     1   100"));
  // Registry value names ignore case on Windows, so only the index suffix keeps this binary block
  // apart from the text value checked above.
  EXPECT_EQ(Query(kDeviceKey, "AoSettings").data.size(), 40u);

  // The voltages come back from the column text, where 2.5 ends up as 2. The current limits are
  // taken from the binary block and keep their value.
  s.ao[0].voltage_high = 2.5f;
  s.ao[0].voltage_low = 0.0f;
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  qel::DeviceSettings read;
  ASSERT_EQ(qel::ReadDeviceSettings(&read), 0u);
  EXPECT_FLOAT_EQ(read.ao[0].voltage_high, 2.0f);
  EXPECT_FLOAT_EQ(read.ao[0].voltage_low, 0.0f);
  EXPECT_FLOAT_EQ(read.ao[0].current_high, 20.0f);  // from the binary block
}

TEST_F(SettingsStoreTest, DifferentialInputsCoverOnlyEightExpansionEntries) {
  qel::DeviceSettings s = SettingsFor(kBoardTrb621);
  // With this setting only entries 0 to 7 are used. Entry 7 is counted and stored; entry 8 is
  // neither, although it is filled in the same way.
  s.ChanConfig = 1;
  s.daughters[7] = {qel::kKsb510, 8, 0, 1.0f, 1, 0};
  s.daughters[8] = {qel::kKsb510, 8, 0, 1.0f, 1, 0};
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_EQ(s.NumExpChan, 1u);
  EXPECT_EQ(Query(kDeviceKey, "Daughter 8").type, 0u);

  // A stray entry 8 in the store is not read either.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const std::vector<BYTE> text = ColumnBytes("   260     8     1     1");
  // The text is well formed and has the usual 30 bytes, so only the limit of eight entries can
  // keep the reader from taking it.
  RegSetValueExA(key, "Daughter 8", 0, REG_SZ, text.data(), 30);
  RegCloseKey(key);
  qel::DeviceSettings read;
  ASSERT_EQ(qel::ReadDeviceSettings(&read), 0u);
  EXPECT_EQ(read.daughters[7].board_type, qel::kKsb510);
  EXPECT_EQ(read.daughters[8].board_type, 0u);
}

TEST_F(SettingsStoreTest, DeviceKeyNamesHaveAtLeastThreeDigits) {
  // Short numbers are padded to three digits and longer ones kept whole: 7 becomes 007, 1234 stays
  // 1234.
  for (auto [number, key] : {std::pair{7u, "Device007"}, std::pair{1234u, "Device1234"}}) {
    qel::DeviceSettings s = SettingsFor(kBoardTrb660);
    qel::CurrentDeviceNumber = number;
    ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
    const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\") + key;
    EXPECT_TRUE(KeyExists(path.c_str())) << path;
  }
}

// Numbers the "%03d" key form cannot name (above 2^31 - 1 it gives
// "Device-01") are refused before anything is written.
TEST_F(SettingsStoreTest, DeviceNumbersWithoutAKeyNameAreRefused) {
  qel::DeviceSettings s = SettingsFor(kBoardTrb660);
  // 2^31 - 1 is the largest number a signed 32-bit format can print without a minus sign, so it
  // must still be accepted.
  qel::CurrentDeviceNumber = 2147483647u;
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\QELTRBS\\Device2147483647"));
  // Taken after the accepted write, so an equal text later shows that the refused calls changed
  // nothing at all.
  const std::string before = hive_.Text();
  for (std::uint32_t number : {2147483648u, 4294967295u}) {
    qel::CurrentDeviceNumber = number;
    // The two directions refuse with different codes, 1 from the writer and 2 from the reader.
    EXPECT_EQ(qel::WriteDeviceSettings(&s), 1u) << number;
    qel::DeviceSettings read{};
    EXPECT_EQ(qel::ReadDeviceSettings(&read), 2u) << number;
    EXPECT_EQ(hive_.Text(), before) << number;
  }
}

TEST_F(SettingsStoreTest, ValuesOfEachBoardAndMissingOnesFailTheRead) {
  struct Case {
    std::uint32_t board;
    std::vector<std::string> values;
    std::uint32_t missing_result;
  };
  // Each listed value is required for its board. A missing one gives 1 for the TRB-620 and TRB-623
  // and 2 for the other boards here.
  const Case cases[] = {
      {kBoardTrb620,
       {"Interrupt", "DMA", "TimerClock", "CJCChannel", "ChanConfig", "NumExpChan"},
       1},
      {kBoardTrb623, {"AoSettings", "AOSettings 0", "NumExpChan"}, 1},
      {kBoardTrb610, {"SyncAO", "AoSettings"}, 2},
      {kBoardTrb640, {"Interrupt", "Interrupt1", "DigPortCfg"}, 2},
      {kBoardTrb630, {"Interrupt", "DigPortCfg"}, 2},
      {kBoardTrb650, {"Interrupt"}, 2},
  };
  for (const Case& c : cases) {
    for (const std::string& value : c.values) {
      // A full configuration is stored again for each value, so exactly one is missing when the
      // reader runs.
      qel::DeviceSettings s = SettingsFor(c.board);
      qel::CurrentDeviceNumber = 0;
      ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
      // Shows that the writer did store the value, so the failure below comes from its deletion.
      EXPECT_NE(Query(kDeviceKey, value.c_str()).type, 0u) << c.board << " " << value;
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_ALL_ACCESS, &key),
                ERROR_SUCCESS);
      RegDeleteValueA(key, value.c_str());
      RegCloseKey(key);
      qel::DeviceSettings read;
      EXPECT_EQ(qel::ReadDeviceSettings(&read), c.missing_result) << c.board << " " << value;
    }
  }
  // The digital cards' direction blocks have their own lengths.
  qel::DeviceSettings s = SettingsFor(kBoardTrb630);
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  // The TRB-630 stores 6 bytes and the TRB-640 stores 12 under the same value name, so the length
  // depends on the board.
  EXPECT_EQ(Query(kDeviceKey, "DigPortCfg").data.size(), 6u);
  s = SettingsFor(kBoardTrb640);
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_EQ(Query(kDeviceKey, "DigPortCfg").data.size(), 12u);
}

TEST_F(SettingsStoreTest, ADeviceNameTooLongForItsFieldFailsTheRead) {
  // The same bad name gives 1 on the TRB-621 and 2 on the TRB-660; callers should test for
  // nonzero, not for one code.
  for (auto [board, expected] : {std::pair{kBoardTrb621, 1u}, std::pair{kBoardTrb660, 2u}}) {
    qel::DeviceSettings s = SettingsFor(board);
    qel::CurrentDeviceNumber = 0;
    ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::string name(40, 'x');
    // The stored size counts the terminating zero, as registry strings require: 40 characters make
    // 41 bytes.
    RegSetValueExA(key, "DeviceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>(name.size() + 1));
    RegCloseKey(key);
    qel::DeviceSettings read;
    EXPECT_EQ(qel::ReadDeviceSettings(&read), expected);
  }
}

TEST_F(SettingsStoreTest, ARewriteReplacesTheWholeKey) {
  qel::DeviceSettings s = Trb620WithKsb540();
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  // This board stores neither expansion entries nor a DMA value, so leftovers from the TRB-620
  // would show if the writer merged into the old key.
  s = SettingsFor(kBoardTrb660);
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_EQ(Query(kDeviceKey, "Daughter 2").type, 0u);
  EXPECT_EQ(Query(kDeviceKey, "DMA").type, 0u);
  EXPECT_EQ(Query(kDeviceKey, "BoardID").Dword(), kBoardTrb660);
}

TEST_F(SettingsStoreTest, AnUnknownBoardKeepsItsNameAndReadsOnlyItsId) {
  qel::DeviceSettings s = SettingsFor(60, 0x280);
  // For an ID it does not know, the writer appends the address part to the caller's name. The
  // trailing space is the separator: "Custom " plus "I/O=280H".
  std::strcpy(s.device_name, "Custom ");
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_STREQ(s.device_name, "Custom I/O=280H");
  qel::DeviceSettings read;
  ASSERT_EQ(qel::ReadDeviceSettings(&read), 0u);
  EXPECT_EQ(read.board_id, 60u);
  // The address 0x280 was given to the writer, yet the reader stops after the ID and reports 0.
  EXPECT_EQ(read.base_address, 0u);

  // A name that would not fit is cut to the field, never past it.
  std::memset(s.device_name, 'n', sizeof(s.device_name) - 1);
  s.device_name[sizeof(s.device_name) - 1] = '\0';
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  // The name already fills the field, so nothing can be appended and the length stays the same.
  EXPECT_EQ(std::strlen(s.device_name), sizeof(s.device_name) - 1);
}

TEST_F(SettingsStoreTest, KernelServiceIsWrittenOnceAndLeftAlone) {
  const char* service = "SYSTEM\\CurrentControlSet\\Services\\QELTRBS";
  const char* source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\QELHUPS";
  ASSERT_EQ(qel::RegisterKernelService(), 0u);
  EXPECT_EQ(Query(service, "Type").Dword(), 1u);
  EXPECT_EQ(Query(service, "Start").Dword(), 2u);
  EXPECT_EQ(Query(service, "ErrorControl").Dword(), 1u);
  const Stored group = Query(service, "Group");
  EXPECT_EQ(group.type, REG_SZ);
  EXPECT_EQ(group.data.size(), 14u);
  const Stored file = Query(source, "EventMessageFile");
  // The expandable type keeps %SystemRoot% as plain text in the store; the query returns it
  // unexpanded. The 35 bytes are 34 characters and the terminating zero.
  EXPECT_EQ(file.type, REG_EXPAND_SZ);
  EXPECT_EQ(file.data.size(), 35u);
  EXPECT_EQ(file.Text(), "%SystemRoot%\\System32\\IoLogMsg.dll");
  EXPECT_EQ(Query(source, "TypesSupported").Dword(), 7u);

  // An existing entry is not touched.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, service, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Differs from the 2 that registration writes, so finding 4 afterwards proves the second call
  // left the entry alone, even though it also reports success.
  const DWORD start = 4;
  RegSetValueExA(key, "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&start), 4);
  RegCloseKey(key);
  ASSERT_EQ(qel::RegisterKernelService(), 0u);
  EXPECT_EQ(Query(service, "Start").Dword(), 4u);
}

TEST_F(SettingsStoreTest, ResourceKeysAreRemovedWithTheirSubkeys) {
  const char* root = "SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Resources";
  // INT5 has a nested subkey and a sibling beside it, so removal has to descend before it can
  // delete the parent. DMA1 is not asked for and must stay.
  for (const char* path : {"INT5\\a\\b", "INT5\\c", "DMA3", "DMA1"}) {
    HKEY key = nullptr;
    const std::string full = std::string(root) + "\\" + path;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The interrupt number comes first, then the DMA channel: 5 and 3 select INT5 and DMA3. The
  // result is 1 here and also when nothing is to be removed, so it is not a count of keys.
  EXPECT_EQ(qel::DeleteResourceKeys(5, 3), 1u);
  EXPECT_FALSE(KeyExists((std::string(root) + "\\INT5").c_str()));
  EXPECT_FALSE(KeyExists((std::string(root) + "\\DMA3").c_str()));
  EXPECT_TRUE(KeyExists((std::string(root) + "\\DMA1").c_str()));
  // Zero means none.
  EXPECT_EQ(qel::DeleteResourceKeys(0, 0), 1u);
  EXPECT_TRUE(KeyExists((std::string(root) + "\\DMA1").c_str()));

  // An empty subkey name means the root key itself in the registry API, so it is refused before
  // anything can be deleted.
  EXPECT_EQ(qel::DeleteKeyTree(HKEY_LOCAL_MACHINE, ""), static_cast<std::uint32_t>(ERROR_BADKEY));
  EXPECT_EQ(qel::DeleteKeyTree(HKEY_LOCAL_MACHINE, nullptr),
            static_cast<std::uint32_t>(ERROR_BADKEY));
  EXPECT_EQ(qel::DeleteKeyTree(HKEY_LOCAL_MACHINE, "SYSTEM\\Nowhere"),
            static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace trbtest
