#include "hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "hive_text.h"
#include "platform/registry_hive.h"
#include "win32/kernel.h"

namespace trbwin32 {
namespace {

std::mutex path_mutex;
std::string path_override;  // guarded by path_mutex

std::atomic<long long> fail_commit_after{-1};

// TRB_HIVE_FSYNC=0 skips the two syncs of a commit: the rename still makes
// every write all-or-nothing for a crashing process, only durability across
// a power failure is given up. For test runs, where a sync per registry
// write would dominate the run time.
bool SyncCommits() {
  static const bool sync = [] {
    const char* value = std::getenv("TRB_HIVE_FSYNC");
    return value == nullptr || std::strcmp(value, "0") != 0;
  }();
  return sync;
}

std::string Parent(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int LockRetrying(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::string ResolveHivePath() {
  {
    std::lock_guard lock(path_mutex);
    if (!path_override.empty()) return path_override;
  }
  const char* hive = std::getenv(platform::kHiveEnvironmentVariable);
  if (hive != nullptr && hive[0] != '\0') return hive;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/trb/HKLM.reg";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/trb/HKLM.reg";
  return "/tmp/trb-" + std::to_string(::getuid()) + "/HKLM.reg";
}

void SetHivePathOverride(std::string path) {
  std::lock_guard lock(path_mutex);
  path_override = std::move(path);
}

void FailNextCommitAfter(std::size_t bytes) {
  fail_commit_after.store(static_cast<long long>(bytes));
}

LSTATUS HiveFile::Begin(bool exclusive) {
  std::string path = ResolveHivePath();
  if (path != path_) {
    path_ = std::move(path);
    loaded_ = false;
  }
  exclusive_ = exclusive;
  std::error_code ignored;
  std::filesystem::create_directories(Parent(path_), ignored);
  const std::string lock_path = path_ + ".lock";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0 && !exclusive) {
    // A hive in a folder we may not write to can still be read.
    lock_fd_ = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (lock_fd_ < 0 && exclusive) {
    error_ = path_ + ": cannot create the lock file " + lock_path + ": " + std::strerror(errno);
    return ERROR_ACCESS_DENIED;
  }
  if (lock_fd_ >= 0 && LockRetrying(lock_fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && exclusive) {
    error_ = path_ + ": cannot lock " + lock_path + ": " + std::strerror(errno);
    End();
    return ERROR_ACCESS_DENIED;
  }
  return Load();
}

void HiveFile::End() {
  if (lock_fd_ >= 0) {
    ::flock(lock_fd_, LOCK_UN);
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

LSTATUS HiveFile::Load() {
  std::uint64_t generation = 0;
  if (lock_fd_ >= 0 && ::pread(lock_fd_, &generation, sizeof generation, 0) !=
                           static_cast<ssize_t>(sizeof generation)) {
    generation = 0;
  }

  Signature signature;
  std::string text;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    status_ = ERROR_CANTREAD;
    error_ = path_ + ": cannot read the registry hive: " + std::strerror(errno);
    loaded_ = false;
    return status_;
  }
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      status_ = ERROR_CANTREAD;
      error_ = path_ + ": cannot read the registry hive: " + std::strerror(errno);
      loaded_ = false;
      return status_;
    }
    signature = Signature{true,
                          st.st_dev,
                          st.st_ino,
                          st.st_size,
                          Nanoseconds(st.st_mtim),
                          Nanoseconds(st.st_ctim),
                          static_cast<unsigned>(st.st_mode & 07777)};
  }
  if (loaded_ && signature == signature_ && generation == generation_) {
    if (fd >= 0) ::close(fd);
    return status_;
  }

  if (fd >= 0) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        status_ = ERROR_CANTREAD;
        error_ = path_ + ": cannot read the registry hive: " + std::strerror(errno);
        loaded_ = false;
        return status_;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

  auto root = std::make_unique<RegKey>("");
  std::string problem;
  const std::string previous_error = error_;
  if (ReadHiveText(text, *root, &problem)) {
    root_ = std::move(root);
    status_ = ERROR_SUCCESS;
    error_.clear();
  } else {
    root_ = std::make_unique<RegKey>("");
    status_ = ERROR_BADDB;
    error_ = path_ + ": " + problem;
    if (error_ != previous_error) {
      OutputDebugStringA(("Registry hive " + error_ +
                          "; registry calls fail with ERROR_BADDB until the file is repaired\n")
                             .c_str());
    }
  }
  loaded_ = true;
  signature_ = signature;
  generation_ = generation;
  return status_;
}

LSTATUS HiveFile::Commit() {
  const std::string text = WriteHiveText(*root_);
  loaded_ = false;  // until the new file is in place, trust nothing in memory
  const std::string temporary = path_ + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = path_ + ": cannot write " + temporary + ": " + std::strerror(errno);
    return ERROR_CANTWRITE;
  }
  if (signature_.exists) ::fchmod(fd, signature_.mode);

  long long limit = fail_commit_after.exchange(-1);
  if (limit >= 0) {
    // Simulated crash part-way through: the temporary file is left as it is.
    WriteAll(fd, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(limit)));
    ::close(fd);
    return ERROR_CANTWRITE;
  }
  bool ok = WriteAll(fd, text.data(), text.size()) && (!SyncCommits() || ::fsync(fd) == 0);
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    error_ = path_ + ": cannot write the registry hive: " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }
  int directory =
      SyncCommits() ? ::open(Parent(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }

  // Tell other processes, then remember the new file as the one we hold.
  ++generation_;
  if (lock_fd_ >= 0) {
    (void)!::pwrite(lock_fd_, &generation_, sizeof generation_, 0);
  }
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    signature_ = Signature{true,
                           st.st_dev,
                           st.st_ino,
                           st.st_size,
                           Nanoseconds(st.st_mtim),
                           Nanoseconds(st.st_ctim),
                           static_cast<unsigned>(st.st_mode & 07777)};
    loaded_ = true;
    status_ = ERROR_SUCCESS;
    error_.clear();
  }
  return ERROR_SUCCESS;
}

}  // namespace trbwin32
