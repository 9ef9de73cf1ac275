#include "hive_file.h"

#include <fcntl.h>
#include <pthread.h>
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

// A forked child shares the parent's open lock file, and with it the
// parent's flock: it must open its own before it locks anything.
std::atomic<unsigned> fork_generation{0};
const bool kForkHandlerInstalled = [] {
  return ::pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1); }) == 0;
}();

// TRB_HIVE_FSYNC=0 skips the two syncs of a commit: the rename still makes
// every write all-or-nothing for a crashing process, only durability across
// a power failure is given up. For test runs, where a sync per registry
// write would dominate the run time.
bool SyncCommits() {
  static const bool kSync = [] {
    const char* value = std::getenv("TRB_HIVE_FSYNC");
    return value == nullptr || std::strcmp(value, "0") != 0;
  }();
  return kSync;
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

std::string Reason(int error) { return std::strerror(error); }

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
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/trb/HKLM.reg";
  // No folder of this user's: a folder shared with others is no place for
  // the configuration (anyone could plant files there first).
  return std::string();
}

void SetHivePathOverride(std::string path) {
  std::lock_guard lock(path_mutex);
  path_override = std::move(path);
}

void FailNextCommitAfter(std::size_t bytes) {
  fail_commit_after.store(static_cast<long long>(bytes));
}

HiveFile::~HiveFile() { CloseLockFile(); }

HiveFile::Signature HiveFile::SignatureOf(const struct stat& st) {
  return Signature{true,
                   st.st_dev,
                   st.st_ino,
                   st.st_size,
                   Nanoseconds(st.st_mtim),
                   Nanoseconds(st.st_ctim),
                   static_cast<unsigned>(st.st_mode & 07777)};
}

LSTATUS HiveFile::Fail(LSTATUS status, std::string error) {
  status_ = status;
  error_ = std::move(error);
  loaded_ = false;
  return status;
}

void HiveFile::CloseLockFile() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  lock_writable_ = false;
  locked_ = false;
}

LSTATUS HiveFile::OpenLockFile(bool create) {
  const std::string lock_path = path_ + ".lock";
  // Never through a symbolic link, never blocking on a FIFO planted there.
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(lock_path.c_str(), O_RDWR | flags);
  if (fd < 0 && errno == ENOENT && create) {
    fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
    if (fd < 0 && errno == EEXIST) fd = ::open(lock_path.c_str(), O_RDWR | flags);
  }
  bool writable = fd >= 0;
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS)) {
    // A hive in a folder we may not write to can still be read.
    fd = ::open(lock_path.c_str(), O_RDONLY | flags);
  }
  if (fd < 0) {
    if (!create && errno == ENOENT) return ERROR_SUCCESS;  // no writer has been here
    const int error = errno;
    return Fail(ERROR_ACCESS_DENIED,
                path_ + ": cannot open the lock file " + lock_path + ": " +
                    (error == ELOOP ? "it is a symbolic link" : Reason(error)));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(ERROR_ACCESS_DENIED,
                path_ + ": the lock file " + lock_path + " is not a regular file");
  }
  lock_fd_ = fd;
  lock_writable_ = writable;
  fork_generation_ = fork_generation.load();
  return ERROR_SUCCESS;
}

bool HiveFile::ReadCounter(std::uint64_t* counter) const {
  std::uint64_t value = 0;
  const ssize_t n = ::pread(lock_fd_, &value, sizeof value, 0);
  if (n < 0) return false;
  *counter = n == static_cast<ssize_t>(sizeof value) ? value : 0;
  return true;
}

void HiveFile::WriteCounter(std::uint64_t counter) {
  (void)!::pwrite(lock_fd_, &counter, sizeof counter, 0);
}

LSTATUS HiveFile::Begin(bool exclusive) {
  std::string path = ResolveHivePath();
  if (path.empty()) {
    path_.clear();
    CloseLockFile();
    return Fail(ERROR_PATH_NOT_FOUND,
                "no private place for the registry hive: set TRB_HIVE to a file, or "
                "XDG_STATE_HOME or HOME to a folder of your own");
  }
  if (path != path_) {
    CloseLockFile();
    path_ = std::move(path);
    loaded_ = false;
  }
  if (lock_fd_ >= 0 && fork_generation_ != fork_generation.load()) {
    CloseLockFile();  // the parent's; it keeps its lock
  }
  exclusive_ = exclusive;

  if (!exclusive) {
    if (lock_fd_ < 0) {
      LSTATUS status = OpenLockFile(false);
      if (status != ERROR_SUCCESS) return status;
    }
    if (Unchanged()) return status_;
    if (lock_fd_ >= 0) {
      // Shared with other readers; waits for a writer to finish.
      if (LockRetrying(lock_fd_, LOCK_SH) == 0) locked_ = true;
    }
    return Load();
  }

  std::error_code error;
  std::filesystem::create_directories(Parent(path_), error);
  if (error) {
    return Fail(ERROR_ACCESS_DENIED,
                path_ + ": cannot create the folder " + Parent(path_) + ": " + error.message());
  }
  if (lock_fd_ >= 0 && !lock_writable_) CloseLockFile();
  if (lock_fd_ < 0) {
    LSTATUS status = OpenLockFile(true);
    if (status != ERROR_SUCCESS) return status;
  }
  if (LockRetrying(lock_fd_, LOCK_EX) != 0) {
    return Fail(ERROR_ACCESS_DENIED, path_ + ": cannot lock " + path_ + ".lock: " + Reason(errno));
  }
  locked_ = true;
  const LSTATUS status = Unchanged() ? status_ : Load();
  UnshareRoot();
  return status;
}

void HiveFile::UnshareRoot() {
  if (root_.use_count() > 1) {
    root_ = root_->Clone();
    ++trees_;
  }
}

void HiveFile::End() {
  if (locked_) {
    ::flock(lock_fd_, LOCK_UN);
    locked_ = false;
  }
}

bool HiveFile::Unchanged() const {
  if (!loaded_ || lock_fd_ < 0) return false;
  std::uint64_t before = 0;
  if (!ReadCounter(&before) || before != counter_ || (before & 1) != 0) return false;
  Signature now;
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    now = SignatureOf(st);
  } else if (errno != ENOENT) {
    return false;
  }
  if (!(now == signature_)) return false;
  // No commit began or ended while the file was looked at.
  std::uint64_t after = 0;
  return ReadCounter(&after) && after == before;
}

LSTATUS HiveFile::Load() {
  std::uint64_t counter = 0;
  if (lock_fd_ >= 0 && !ReadCounter(&counter)) counter = 0;

  Signature signature;
  std::string text;
  // Non-blocking, so a FIFO in the hive's place cannot hold the open; it is
  // refused below with anything else that is not a regular file.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno != ENOENT) {
    return Fail(ERROR_CANTREAD, path_ + ": cannot read the registry hive: " + Reason(errno));
  }
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return Fail(ERROR_CANTREAD, path_ + ": cannot read the registry hive: " + Reason(error));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Fail(ERROR_CANTREAD, path_ + ": the registry hive is not a regular file");
    }
    signature = SignatureOf(st);
  }
  if (loaded_ && signature == signature_ && counter == counter_) {
    if (fd >= 0) ::close(fd);
    return status_;
  }

  if (fd >= 0) {
    text.reserve(static_cast<std::size_t>(signature.size));
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        return Fail(ERROR_CANTREAD, path_ + ": cannot read the registry hive: " + Reason(error));
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

  auto root = std::make_unique<RegKey>("");
  std::string problem;
  const std::string previous_error = error_;
  ++trees_;
  if (ReadHiveText(text, *root, &problem)) {
    root_ = std::move(root);
    status_ = ERROR_SUCCESS;
    error_.clear();
  } else {
    root = nullptr;
    root_ = std::make_shared<RegKey>("");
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
  counter_ = counter;
  return status_;
}

LSTATUS HiveFile::Commit() {
  if (!exclusive_ || !locked_) return ERROR_ACCESS_DENIED;
  const std::string text = WriteHiveText(*root_);
  loaded_ = false;  // until the new file is in place, trust nothing in memory
  const std::string temporary = path_ + ".tmp";
  // Whatever is at the temporary name is left from a writer that died (we
  // hold the lock): removed, never followed, and the file made afresh.
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = path_ + ": cannot write " + temporary + ": " + Reason(errno);
    return ERROR_CANTWRITE;
  }
  ::fchmod(fd, signature_.exists ? signature_.mode : 0644);

  long long limit = fail_commit_after.exchange(-1);
  if (limit >= 0) {
    // Simulated crash part-way through: the temporary file is left as it is.
    WriteAll(fd, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(limit)));
    ::close(fd);
    return ERROR_CANTWRITE;
  }
  bool ok = WriteAll(fd, text.data(), text.size()) && (!SyncCommits() || ::fsync(fd) == 0);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    error_ = path_ + ": cannot write the registry hive: " + Reason(errno);
    ::unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }

  // Odd while the file is being replaced: readers that look without the
  // lock see a commit in progress and wait for it under the lock.
  const std::uint64_t odd = counter_ + 1 + (counter_ & 1);
  WriteCounter(odd);
  const bool renamed = ::rename(temporary.c_str(), path_.c_str()) == 0;
  const int rename_error = errno;
  counter_ = odd + 1;
  WriteCounter(counter_);
  if (!renamed) {
    error_ = path_ + ": cannot write the registry hive: " + Reason(rename_error);
    ::unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }
  int directory =
      SyncCommits() ? ::open(Parent(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }

  // Remember the new file as the one we hold.
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    signature_ = SignatureOf(st);
    loaded_ = true;
    status_ = ERROR_SUCCESS;
    error_.clear();
  }
  return ERROR_SUCCESS;
}

}  // namespace trbwin32
