// The hive file behind HKEY_LOCAL_MACHINE, shared by every process that
// uses it.
//
// A session locks the hive (flock on "<hive>.lock" beside it: shared to
// read, exclusive to change) and brings the in-memory copy up to date when
// the file changed since this process last saw it: another process's commit
// bumps a generation number kept in the lock file, and an edit by hand
// changes the file's identity, size or times. A commit writes the whole hive
// to "<hive>.tmp", syncs it, renames it over the hive and syncs the
// directory, so the hive is always either the old or the new text.
//
// A file that cannot be parsed is never overwritten: every session reports
// ERROR_BADDB (and error() names the file and line) until the file is
// repaired or replaced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hive_model.h"

namespace trbwin32 {

std::string ResolveHivePath();
void SetHivePathOverride(std::string path);

// Fault injection for tests: the next commit writes only `bytes` bytes of
// the temporary file and then stops as if the process had died.
void FailNextCommitAfter(std::size_t bytes);

class HiveFile {
 public:
  // The caller serialises sessions of this process (the registry mutex).
  LSTATUS Begin(bool exclusive);
  void End();

  RegKey& root() { return *root_; }
  // Writes root() to the file. On failure the in-memory copy is dropped, so
  // the next session reads the file again.
  LSTATUS Commit();
  // What is wrong with the file ("" when nothing).
  const std::string& error() const { return error_; }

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

  LSTATUS Load();

  std::string path_;
  int lock_fd_ = -1;
  bool exclusive_ = false;
  bool loaded_ = false;
  Signature signature_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<RegKey> root_ = std::make_unique<RegKey>("");
  LSTATUS status_ = ERROR_SUCCESS;
  std::string error_;
};

}  // namespace trbwin32
