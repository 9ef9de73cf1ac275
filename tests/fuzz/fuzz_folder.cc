/*
 * Makes per-process scratch folders and cleans them up in two ways. PrivateFolder first sweeps the
 * base for folders whose embedded process id is dead, then creates its own and records it in a
 * shared list. An exit handler walks that list.
 */
#include "fuzz_folder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace trbfuzz {
namespace {

std::vector<std::string>& Folders() {
  static std::vector<std::string> folders;
  return folders;
}

void RemoveFolders() {
  for (const std::string& folder : Folders()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

std::filesystem::path Base() {
  std::error_code error;
  std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK | X_OK) == 0) {
    return shm;
  }
  return "/tmp";
}

// Removes base/<prefix><pid>-* of processes that have ended.
void RemoveLeftovers(const std::filesystem::path& base, const std::string& prefix) {
  std::error_code error;
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(file.c_str() + prefix.size(), &end, 10);
    // With prefix "trb-fuzz-driver-", the name "trb-fuzz-driver-proc-12-x" parses as 0 at "proc"
    // and is skipped, so another target's folder survives.
    if (pid <= 0 || *end != '-') continue;
    // Signal 0 only probes. EPERM means the process lives under another user, so only ESRCH counts
    // as ended.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(entry.path());
  }
  for (const auto& folder : stale) std::filesystem::remove_all(folder, error);
}

}  // namespace

std::string PrivateFolder(const std::string& name) {
  const std::filesystem::path base = Base();
  const std::string prefix = "trb-fuzz-" + name + "-";
  RemoveLeftovers(base, prefix);
  std::string pattern = (base / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  // Calling Folders() before atexit constructs the list first, so at exit the handler runs before
  // the list is destroyed.
  if (Folders().empty()) std::atexit(RemoveFolders);
  Folders().push_back(pattern);
  return pattern;
}

}  // namespace trbfuzz
