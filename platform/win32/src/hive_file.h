// The hive file behind HKEY_LOCAL_MACHINE, shared by every process that
// uses it.
//
// Beside the hive lives "<hive>.lock": writers hold an exclusive flock on it
// for the length of a change, readers a shared one while they load, and its
// first 8 bytes are a change counter. A commit writes the whole hive to
// "<hive>.tmp" (created afresh, never through a link), syncs it, renames it
// over the hive and syncs the folder, so the hive is always the old or the
// new text; around the rename the counter goes odd and then even again.
//
// A session brings the in-memory copy up to date when the file changed since
// this process last saw it. When the counter is even and unchanged and the
// file keeps its identity (device, inode, size, times to the nanosecond),
// nothing is locked or read: the copy in memory is the file. Otherwise the
// file is read again under the shared lock, which also notices edits by hand.
//
// Reading never creates anything: no folder, no lock file. A missing hive is
// an empty registry. A hive that is not a regular file (a folder, a FIFO, a
// device) is refused at once, and a file that cannot be parsed is never
// overwritten: every session reports the failure, and error() names the
// file, line and reason, until the file is repaired or replaced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hive_model.h"

namespace trbwin32 {

// The hive's path by the documented rules; "" when there is no private place
// for it (no TRB_HIVE, XDG_STATE_HOME or HOME).
std::string ResolveHivePath();
void SetHivePathOverride(std::string path);

// Fault injection for tests: the next commit writes only `bytes` bytes of
// the temporary file and then stops as if the process had died.
void FailNextCommitAfter(std::size_t bytes);

class HiveFile {
 public:
  HiveFile() = default;
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // The caller serialises sessions of this process (the registry mutex).
  LSTATUS Begin(bool exclusive);
  void End();

  RegKey& root() { return *root_; }
  // The tree in memory, shared by a transaction that reads it as it is now.
  // The hive never changes a tree it shares: an exclusive session starts on
  // a copy of its own, and a reload replaces the tree.
  std::shared_ptr<RegKey> SharedRoot() const { return root_; }
  // Writes root() to the file (exclusive sessions only). On failure the
  // in-memory copy is dropped, so the next session reads the file again.
  LSTATUS Commit();
  // Drops the in-memory copy (after changes that are not to be committed).
  void Forget() { loaded_ = false; }
  // What is wrong with the hive ("" when nothing).
  const std::string& error() const { return error_; }
  // How many trees this copy has held: every load and every private copy
  // starts a new one, so a key found in the tree of one count is still there
  // (and at the same address) while the count is unchanged and nothing
  // edited the tree.
  std::uint64_t trees() const { return trees_; }

 private:
  struct Signature {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    unsigned mode = 0644;
    bool operator==(const Signature&) const = default;
  };

  static Signature SignatureOf(const struct stat& st);
  LSTATUS OpenLockFile(bool create);
  void CloseLockFile();
  bool ReadCounter(std::uint64_t* counter) const;
  void WriteCounter(std::uint64_t counter);
  // True when the copy in memory is known to be the file, without locking.
  bool Unchanged() const;
  LSTATUS Load();
  // Before an exclusive session changes the tree: a copy of its own when a
  // transaction still reads the one in memory.
  void UnshareRoot();
  LSTATUS Fail(LSTATUS status, std::string error);

  std::string path_;
  int lock_fd_ = -1;
  bool lock_writable_ = false;
  unsigned fork_generation_ = 0;  // lock_fd_ belongs to this process
  bool locked_ = false;
  bool exclusive_ = false;
  bool loaded_ = false;
  Signature signature_;
  std::uint64_t counter_ = 0;
  std::shared_ptr<RegKey> root_ = std::make_shared<RegKey>("");
  std::uint64_t trees_ = 0;
  LSTATUS status_ = ERROR_SUCCESS;
  std::string error_;
};

}  // namespace trbwin32
