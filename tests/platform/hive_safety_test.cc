// A hive that fails loudly and safely: cut-short files, deep and wide key
// trees, links and FIFOs planted where the hive's files go, and no place to
// keep a hive at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "registry_fixture.h"

namespace {

using trbtest::RegistryTest;

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n";

// A path of `depth` keys named "K" below HKEY_LOCAL_MACHINE.
std::string DeepPath(std::size_t depth) {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) path += i == 0 ? "K" : "\\K";
  return path;
}

LSTATUS OpenRoot() {
  HKEY root = nullptr;
  LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root);
  if (root != nullptr) RegCloseKey(root);
  return status;
}

TEST_F(RegistryTest, AHiveCutShortAtAnyLineIsRefusedNotReadInPart) {
  for (int device = 0; device < 3; ++device) {
    HKEY key = Create(("SYSTEM\\Devices\\Device00" + std::to_string(device)).c_str());
    SetDword(key, "BoardID", 55);
    SetDword(key, "BaseAddress", 0x300);
  }
  const std::string whole = HiveText();
  ASSERT_EQ(whole.substr(whole.size() - 14), "; end of hive\n");

  // Every cut at a line end but the last one loses something.
  int cuts = 0;
  for (std::size_t end = whole.find('\n'); end + 1 < whole.size();
       end = whole.find('\n', end + 1)) {
    const std::string cut = whole.substr(0, end + 1);
    SCOPED_TRACE(cut);
    WriteFile(hive_, cut);
    const LSTATUS status = OpenRoot();
    if (cut.find("; Written whole") == std::string::npos) {
      EXPECT_EQ(status, ERROR_SUCCESS);  // the header alone: no signature, nothing lost
      continue;
    }
    ++cuts;
    EXPECT_EQ(status, ERROR_BADDB);
    EXPECT_NE(platform::RegistryHiveError().find("cut short"), std::string::npos)
        << platform::RegistryHiveError();
    EXPECT_EQ(HiveText(), cut);  // never repaired by writing what was read
  }
  EXPECT_GT(cuts, 10);

  // Cut inside a line, too.
  WriteFile(hive_, whole.substr(0, whole.size() - 5));
  EXPECT_EQ(OpenRoot(), ERROR_BADDB);

  // Text after the end line means the end line is no longer the end.
  WriteFile(hive_, whole + "[HKEY_LOCAL_MACHINE\\SYSTEM\\Added]\n");
  EXPECT_EQ(OpenRoot(), ERROR_BADDB);
  EXPECT_NE(platform::RegistryHiveError().find("after the hive's end line"), std::string::npos);

  // Blank lines after it are fine, and so is the whole file.
  WriteFile(hive_, whole + "\n\n");
  EXPECT_EQ(OpenRoot(), ERROR_SUCCESS);
  WriteFile(hive_, whole);
  EXPECT_NE(Open("SYSTEM\\Devices\\Device002"), nullptr);
}

TEST_F(RegistryTest, KeysNestAtMostFiveHundredTwelveLevels) {
  // Through the calls: 512 levels are made, written and read back; 513 not.
  HKEY deepest = Create(DeepPath(512).c_str());
  ASSERT_NE(deepest, nullptr);
  SetDword(deepest, "Level", 512);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DeepPath(513).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExA(deepest, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  const std::string copy = dir_ + "/copy.reg";
  std::filesystem::copy_file(hive_, copy);
  platform::SetRegistryHivePath(copy);
  HKEY reread = Open(DeepPath(512).c_str());
  ASSERT_NE(reread, nullptr) << platform::RegistryHiveError();
  EXPECT_EQ(Get(reread, "Level").second, (std::vector<BYTE>{0, 2, 0, 0}));

  // In a file: a key deeper than that is refused, however deep, and a deep
  // file that fails to parse further down is thrown away without a crash.
  struct Case {
    const char* what;
    std::size_t depth;
    const char* after;
  };
  const Case cases[] = {
      {"one level too deep", 513, ""},
      {"a hundred thousand levels", 100000, ""},
      {"three hundred thousand levels and a bad line", 300000, "garbage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(copy,
              std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\" + DeepPath(c.depth) + "]\n" + c.after);
    EXPECT_EQ(OpenRoot(), ERROR_BADDB);
    EXPECT_NE(platform::RegistryHiveError().find("line 2: the key is nested deeper"),
              std::string::npos)
        << platform::RegistryHiveError().substr(0, 200);
  }
  // Nested one section at a time, each within the limit, up to the limit.
  std::string text = kHeader;
  for (std::size_t depth = 1; depth <= 512; ++depth) {
    text += "[HKEY_LOCAL_MACHINE\\" + DeepPath(depth) + "]\n";
  }
  WriteFile(copy, text);
  EXPECT_EQ(OpenRoot(), ERROR_SUCCESS);
}

TEST_F(RegistryTest, WideKeysAreEnumeratedInNameOrder) {
  // Sibling keys arrive in reverse order in the file; enumeration and lookup
  // see them sorted, whatever the case they were written in.
  std::string text = kHeader;
  for (int i = 2999; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 ? "dev%04d" : "DEV%04d", i);
    text += std::string("[HKEY_LOCAL_MACHINE\\Wide\\") + name +
            "]\n\"N\"=dword:" + std::to_string(i) + "\n";
  }
  WriteFile(hive_, text);
  HKEY wide = Open("Wide");
  ASSERT_NE(wide, nullptr) << platform::RegistryHiveError();
  for (DWORD index = 0; index < 3000; ++index) {
    char name[32];
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(wide, index, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04u", index);
    EXPECT_EQ(std::string(name).substr(3), expected);
  }
  char name[32];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(wide, 3000, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  EXPECT_NE(Open("WIDE\\Dev1234"), nullptr);
}

TEST_F(RegistryTest, LinksPlantedAtTheTemporaryAndLockFilesAreNeverFollowed) {
  const std::string victim = dir_ + "/victim";
  WriteFile(victim, "precious\n");

  // At the temporary file's name: removed, the hive written, the target
  // untouched. A stale temporary file is cleaned up the same way.
  ASSERT_EQ(symlink(victim.c_str(), (hive_ + ".tmp").c_str()), 0);
  HKEY key = Create("SYSTEM\\Safe");
  SetDword(key, "A", 1);
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(hive_ + ".tmp")));
  WriteFile(hive_ + ".tmp", "left by a writer that died");
  SetDword(key, "A", 2);
  EXPECT_FALSE(std::filesystem::exists(hive_ + ".tmp"));
  EXPECT_EQ(Get(key, "A").second, (std::vector<BYTE>{2, 0, 0, 0}));

  // At the lock file's name, in a fresh folder: refused loudly.
  const std::string other = dir_ + "/other/HKLM.reg";
  std::filesystem::create_directories(dir_ + "/other");
  ASSERT_EQ(symlink(victim.c_str(), (other + ".lock").c_str()), 0);
  platform::SetRegistryHivePath(other);
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenRoot(), ERROR_ACCESS_DENIED);
  EXPECT_NE(platform::RegistryHiveError().find("symbolic link"), std::string::npos)
      << platform::RegistryHiveError();
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(RegistryTest, AHivePathThatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/" + c.what + ".reg";
    c.make(path);
    platform::SetRegistryHivePath(path);
    EXPECT_EQ(OpenRoot(), ERROR_CANTREAD);  // at once: a FIFO without a writer would block
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_CANTREAD);
    EXPECT_NE(platform::RegistryHiveError().find("not a regular file"), std::string::npos)
        << platform::RegistryHiveError();
  }
}

class HiveLocationTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TRB_HIVE", "XDG_STATE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "trb-where-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    platform::SetRegistryHivePath("");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
    }
    platform::SetRegistryHivePath("");
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string dir_;
};

TEST_F(HiveLocationTest, WithoutAPrivatePlaceEveryCallIsRefused) {
  setenv("HOME", "", 1);
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(platform::RegistryHivePath(), "");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_PATH_NOT_FOUND);
  EXPECT_NE(platform::RegistryHiveError().find("no private place for the registry hive"),
            std::string::npos);
}

TEST_F(HiveLocationTest, AReadCreatesNothing) {
  setenv("HOME", dir_.c_str(), 1);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegistryHiveError(), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  // The first write makes the folders, the lock file and the hive.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "/.local/state/trb/HKLM.reg"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "/.local/state/trb/HKLM.reg.lock"));
}

}  // namespace
