/*
 * Makes uniquely named folders under /tmp and records each path in a list shared under a mutex;
 * the first call registers the exit handler that deletes them all.
 */
#include "scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace trbbench {
namespace {

std::mutex folders_lock;
std::vector<std::string>* folders = nullptr;  // removed at exit

void RemoveFolders() {
  std::lock_guard lock(folders_lock);
  for (const std::string& folder : *folders) {
    // The error_code overload does not throw on file system errors, so one stubborn folder does
    // not stop the rest.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  folders->clear();
}

}  // namespace

std::string ScratchFolder(const char* name) {
  std::string pattern = std::string("/tmp/trb-bench-") + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  std::lock_guard lock(folders_lock);
  if (folders == nullptr) {
    folders = new std::vector<std::string>;
    std::atexit(RemoveFolders);
  }
  folders->push_back(pattern);
  return pattern;
}

}  // namespace trbbench
