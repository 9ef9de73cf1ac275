// Registry transactions: changes seen only inside until the commit, then
// written as one change of the hive; rolled back, abandoned or in conflict
// with another process, they change nothing.
#include <ktmw32.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "registry_fixture.h"

namespace {

using trbtest::RegistryTest;

// Runs the transacted registry calls and compares three views of the same key: handles opened
// through a transaction, the plain handle device_, and the hive's text on disk. SetUp stores a
// device key outside the transaction and creates transaction_; a test then usually changes keys
// through CreateIn or ReplaceDeviceIn, ends the transaction and looks at the views again. device_
// is opened before those changes, so it goes on naming the original key. transaction_ must hold an
// open handle when TearDown runs, even after a test has swapped it.
class TransactionTest : public RegistryTest {
 protected:
  // BaseAddress is the telltale value: ReplaceDeviceIn never writes it, so finding it absent
  // proves that the old key was dropped and not merely updated.
  void SetUp() override {
    RegistryTest::SetUp();
    device_ = Create("SYSTEM\\Device000");
    SetDword(device_, "BoardID", 55);
    SetDword(device_, "BaseAddress", 0x300);
    transaction_ = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    ASSERT_NE(transaction_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(transaction_);
    RegistryTest::TearDown();
  }

  // Creates or opens a key in transaction_. A failed call is recorded without stopping the test;
  // key then stays null and is not added to keys_.
  HKEY CreateIn(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyTransactedA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, disposition, transaction_, nullptr),
              ERROR_SUCCESS);
    if (key != nullptr) keys_.push_back(key);
    return key;
  }
  // Replaces the device key inside the transaction, as the settings store does.
  HKEY ReplaceDeviceIn() {
    // The delete has to come first: creating a key that exists just opens it, and BaseAddress
    // would survive.
    EXPECT_EQ(RegDeleteKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\Device000", 0, 0, transaction_,
                                      nullptr),
              ERROR_SUCCESS);
    HKEY key = CreateIn("SYSTEM\\Device000");
    SetDword(key, "BoardID", 56);
    SetDword(key, "Interrupt", 5);
    return key;
  }
  // Tells a file replaced by another from one rewritten in place, which keeps its inode. st starts
  // zeroed, so a failed stat gives 0.
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }

  HKEY device_ = nullptr;
  HANDLE transaction_ = nullptr;
};

TEST_F(TransactionTest, ChangesAreSeenInsideOnlyUntilTheCommitWritesThemOnce) {
  const std::string before = HiveText();
  const ino_t inode = Inode(hive_);
  HKEY inside = ReplaceDeviceIn();
  DWORD disposition = 0;
  CreateIn("SYSTEM\\Device000\\Sub", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));

  // Inside: the new key. Outside and in the file: the old one.
  EXPECT_EQ(Get(inside, "BoardID").second, (std::vector<BYTE>{56, 0, 0, 0}));
  EXPECT_EQ(Get(inside, "BaseAddress").first, static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(Get(device_, "BoardID").second, (std::vector<BYTE>{55, 0, 0, 0}));
  EXPECT_EQ(Open("SYSTEM\\Device000\\Sub"), nullptr);
  EXPECT_EQ(HiveText(), before);
  EXPECT_EQ(Inode(hive_), inode);

  ASSERT_TRUE(CommitTransaction(transaction_));
  // A new inode shows that the commit put another file in the hive's place instead of editing the
  // old one.
  EXPECT_NE(Inode(hive_), inode);
  // The path is opened afresh because device_ does not follow it to the new key.
  HKEY after = Open("SYSTEM\\Device000");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Get(after, "BoardID").second, (std::vector<BYTE>{56, 0, 0, 0}));
  EXPECT_EQ(Get(after, "Interrupt").second, (std::vector<BYTE>{5, 0, 0, 0}));
  EXPECT_EQ(Get(after, "BaseAddress").first, static_cast<DWORD>(REG_NONE));
  EXPECT_NE(Open("SYSTEM\\Device000\\Sub"), nullptr);
  // The old key's handle names a deleted key; the transaction's handles are
  // done with their transaction.
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExA(device_, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(inside, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_TRANSACTION_NOT_ACTIVE);
  EXPECT_FALSE(CommitTransaction(transaction_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTION_NOT_ACTIVE));
}

TEST_F(TransactionTest, RolledBackAbandonedOrFailedTransactionsChangeNothing) {
  const std::string before = HiveText();
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture and get the transaction as
    // their argument.
    void (*end)(HANDLE transaction);
  };
  const Case cases[] = {
      {"rolled back", [](HANDLE t) { EXPECT_TRUE(RollbackTransaction(t)); }},
      {"closed without a commit", [](HANDLE t) { EXPECT_TRUE(CloseHandle(t)); }},
      {"failed while writing",
       [](HANDLE t) {
         // Armed after the changes and directly before the commit, so that the write that fails is
         // the commit's own.
         platform::testing::FailNextHiveWriteAfter(30);
         EXPECT_FALSE(CommitTransaction(t));
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANTWRITE));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needs the device key with its old values again, which holds because the round before must
    // have changed nothing.
    ReplaceDeviceIn();
    c.end(transaction_);
    EXPECT_EQ(HiveText(), before);
    EXPECT_EQ(Get(device_, "BoardID").second, (std::vector<BYTE>{55, 0, 0, 0}));
    // The second case has closed the handle itself; the other two leave it open, to be closed
    // here.
    if (std::string(c.what) != "closed without a commit") CloseHandle(transaction_);
    // Serves the next round; the one made in the last round is left for TearDown.
    transaction_ = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  }
}

TEST_F(TransactionTest, AKeyAnotherProcessDeletedMeanwhileFailsTheWholeCommit) {
  HKEY other = Create("SYSTEM\\Other");
  HKEY inside = nullptr;
  ASSERT_EQ(RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\Other", 0, KEY_ALL_ACCESS, &inside,
                                  transaction_, nullptr),
            ERROR_SUCCESS);
  keys_.push_back(inside);
  // Gives the transaction a change on the very key the child is about to delete.
  SetDword(inside, "Late", 1);
  SetDword(device_, "Kept", 7);  // outside the transaction: written at once
  // The child does not touch this key. Its replacement shows that one lost key holds back the
  // other changes too.
  ReplaceDeviceIn();

  pid_t pid = fork();
  // _exit keeps the child from running the fixture's TearDown or the framework's reporting; its
  // exit code carries the result.
  if (pid == 0) _exit(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Other") == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Taken after the child's delete and the write of Kept, because the failed commit must leave
  // both in place.
  const std::string before = HiveText();
  EXPECT_FALSE(CommitTransaction(transaction_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTIONAL_CONFLICT));
  EXPECT_EQ(HiveText(), before);
  EXPECT_EQ(Get(device_, "BoardID").second, (std::vector<BYTE>{55, 0, 0, 0}));
  EXPECT_EQ(Get(device_, "Kept").second, (std::vector<BYTE>{7, 0, 0, 0}));
  (void)other;
}

// A transaction reads the tree the hive held at its first call; changes made
// afterwards, by this process, by another one or by another transaction,
// must not show through in it, nor its own changes outside it.
TEST_F(TransactionTest, EachTransactionKeepsTheHiveAsItFirstSawIt) {
  HKEY reader = nullptr;
  // The first call in transaction_, which fixes its view; it must come before the outside changes
  // below.
  ASSERT_EQ(RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\Device000", 0, KEY_READ, &reader,
                                  transaction_, nullptr),
            ERROR_SUCCESS);
  keys_.push_back(reader);
  HANDLE second = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  HKEY writer = nullptr;
  ASSERT_EQ(RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\Device000", 0, KEY_ALL_ACCESS,
                                  &writer, second, nullptr),
            ERROR_SUCCESS);
  keys_.push_back(writer);

  SetDword(device_, "BoardID", 57);
  ASSERT_EQ(RegDeleteValueA(device_, "BaseAddress"), ERROR_SUCCESS);
  Create("SYSTEM\\Device000\\Added");
  pid_t pid = fork();
  if (pid == 0) {
    HKEY key = nullptr;
    DWORD v = 9;
    _exit(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Device000", 0, KEY_ALL_ACCESS, &key) == 0 &&
                  RegSetValueExA(key, "Interrupt", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) ==
                      0
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Written after the outside changes: if a write refreshed the transaction's view, the writer's
  // row would show BoardID 57 instead of 55.
  SetDword(writer, "DMA", 3);

  const std::vector<BYTE> old_board{55, 0, 0, 0};
  const std::vector<BYTE> new_board{57, 0, 0, 0};
  // 0x300 as a little-endian DWORD: low byte 0x00, then 0x03.
  const std::vector<BYTE> base{0x00, 0x03, 0, 0};
  const std::vector<BYTE> irq{9, 0, 0, 0};
  const std::vector<BYTE> dma{3, 0, 0, 0};
  const std::vector<BYTE> none;
  struct Case {
    const char* what;
    HKEY key;
    std::vector<BYTE> board, base_address, interrupt, channel;
  };
  // Outside, BoardID is 57, BaseAddress is gone and the child's 9 is there. Both transactions
  // still see 55 and 0x300, and DMA shows through the writer alone.
  const Case cases[] = {
      {"reading transaction", reader, old_board, base, none, none},
      {"changing transaction", writer, old_board, base, none, dma},
      {"outside", device_, new_board, none, irq, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Get(c.key, "BoardID").second, c.board);
    EXPECT_EQ(Get(c.key, "BaseAddress").second, c.base_address);
    EXPECT_EQ(Get(c.key, "Interrupt").second, c.interrupt);
    EXPECT_EQ(Get(c.key, "DMA").second, c.channel);
  }
  HKEY added = nullptr;
  EXPECT_EQ(RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\Device000\\Added", 0, KEY_READ,
                                  &added, transaction_, nullptr),
            ERROR_FILE_NOT_FOUND);
  CloseHandle(second);
}

TEST_F(TransactionTest, HandlesThatAreNoTransactionAreRefused) {
  HKEY key = nullptr;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Null, the invalid value, and a live handle of another kind. The cast gives the list one
  // element type, without which the loop would not compile.
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, event}) {
    EXPECT_EQ(RegCreateKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\X", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr, bad, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key, bad, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyTransactedA(HKEY_LOCAL_MACHINE, "SYSTEM\\Device000", 0, 0, bad, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CommitTransaction(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(RollbackTransaction(bad));
  }
  CloseHandle(event);
  // A refused create must not fall back to making the key outside a transaction.
  EXPECT_EQ(Open("SYSTEM\\X"), nullptr);
}

}  // namespace
