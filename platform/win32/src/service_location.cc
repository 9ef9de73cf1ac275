// Where the machine service lives: its socket folder and path, its program,
// and starting and stopping it. The program's location is decided here
// only, so that packaging sets it in one place.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "hive_file.h"
#include "service_client_internal.h"

extern char** environ;

namespace trbwin32 {
namespace {

using trbservice::DecodeBody;
using trbservice::MessageType;
using trbservice::TextReply;

// AwaitReady's time-out message spells out 10 s, so the two have to change together.
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);
// The program's place relative to the installed library's folder, as the
// build's install layout has it.
#ifdef TRB_SERVICE_INSTALLED_PROGRAM
constexpr const char* kInstalledProgram = TRB_SERVICE_INSTALLED_PROGRAM;
#else
constexpr const char* kInstalledProgram = "../libexec/trb/trbsimd";
#endif

// A folder that is this user's own and no one else's: created 0700 when
// missing; an existing one must be a real folder owned by the user with no
// access for group or others.
bool PrivateFolder(const std::string& path, DWORD* error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link in the folder's place fails S_ISDIR even when
  // it points to a good folder. A mode of 0750 fails too: 0750 & 077 leaves 050.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  return true;
}

// Different spellings of a path should give one text, since HiveTag hashes it: /a/x/../hive
// becomes /a/hive. The clean-up here is textual and does not resolve symbolic links.
std::string HivePath() {
  std::error_code ignored;
  std::filesystem::path hive = std::filesystem::absolute(ResolveHivePath(), ignored);
  return hive.lexically_normal().string();
}

// FNV-1a of the hive's path, as 8 hex digits.
std::string HiveTag(const std::string& hive) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : hive) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char text[9];
  // Folds the upper 32 bits into the lower so that both halves count; the cast then keeps 8
  // digits, which with the terminator fill `text`.
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
  return text;
}

bool Executable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// Waits for the started service's word on `fd`: "ready" or "running" (one
// was already there) is a success; anything else is why it failed.
bool AwaitReady(int fd, std::string* message) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A poll that timed out comes back here through `continue`, and less than 1 ms left truncates
    // to 0, so this is the one place that reports the time-out.
    if (left.count() <= 0) {
      *message = "the machine service did not answer within 10 s";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file ends the report, so a short text is judged only once every copy of the pipe's
    // write end is closed.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 4096) break;
  }
  if (text.rfind("ready", 0) == 0 || text.rfind("running", 0) == 0) return true;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  *message = text.empty() ? "the machine service stopped before it was ready" : text;
  return false;
}

}  // namespace

// Returns an empty string with *error set when the folder is refused, and leaves *error alone on
// success. A relative XDG_RUNTIME_DIR is ignored; user 1000 then gets /tmp/trb-1000.
std::string ServiceDirectory(DWORD* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/trb";
  } else {
    folder = "/tmp/trb-" + std::to_string(geteuid());
  }
  if (!PrivateFolder(folder, error)) return "";
  return folder;
}

}  // namespace trbwin32

using trbservice::DecodeBody;
using trbservice::MessageType;
using trbservice::TextReply;
using trbwin32::AwaitReady;
using trbwin32::Executable;
using trbwin32::HivePath;
using trbwin32::HiveTag;
using trbwin32::kInstalledProgram;
using trbwin32::kStopTimeout;
using trbwin32::ServiceConnection;
using trbwin32::ServiceDirectory;

namespace platform {

// A configured path is returned as it stands, without the folder check or the hive's tag.
// Otherwise the name depends on the hive, so clients of one hive arrive at the same socket.
WIN32_API std::string ServiceSocketPath(DWORD* error) {
  DWORD ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = ERROR_SUCCESS;
  const char* configured = std::getenv(kServiceSocketVariable);
  if (configured != nullptr && configured[0] != '\0') return configured;
  const std::string folder = ServiceDirectory(error);
  if (folder.empty()) return "";
  return folder + "/trbsimd-" + HiveTag(HivePath()) + ".sock";
}

WIN32_API std::string ServiceProgramPath() {
  const char* configured = std::getenv(kServiceProgramVariable);
  if (configured != nullptr && configured[0] != '\0') {
    // A configured program that cannot be executed ends the search; falling back would quietly
    // start a different one.
    return Executable(configured) ? configured : "";
  }
  Dl_info info{};
  // dladdr names the library this function was loaded from and canonical resolves its links, so
  // the relative path starts at the real folder: with the default, /opt/t/lib/libt.so leads to
  // /opt/t/libexec/trb/trbsimd.
  if (dladdr(reinterpret_cast<void*>(&ServiceProgramPath), &info) != 0 &&
      info.dli_fname != nullptr) {
    std::error_code ignored;
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ignored);
    if (!library.empty()) {
      std::string installed =
          (library.parent_path() / kInstalledProgram).lexically_normal().string();
      if (Executable(installed)) return installed;
    }
  }
#ifdef TRB_SERVICE_BUILD_PROGRAM
  if (Executable(TRB_SERVICE_BUILD_PROGRAM)) return TRB_SERVICE_BUILD_PROGRAM;
#endif
  return "";
}

// Spawns the program with the pipe's write end as descriptor 3, reaps its first process, then
// reads the service's report. Each failure returns kErrorServiceNotActive, with the reason in
// *message.
WIN32_API DWORD StartService(const std::string& socket_path,
                             const std::vector<std::string>& arguments, std::string* message) {
  std::string ignored_message;
  if (message == nullptr) message = &ignored_message;
  const std::string program = ServiceProgramPath();
  if (program.empty()) {
    *message = "the machine service program trbsimd was not found (set TRB_SERVICE_PROGRAM)";
    return kErrorServiceNotActive;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *message = "no pipe for the machine service";
    return kErrorServiceNotActive;
  }
  std::vector<std::string> words = {program,    "--socket", socket_path,  "--hive",
                                    HivePath(), "--detach", "--ready-fd", "3"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv points into the strings of `words`, so `words` must not change from here until the spawn
  // is done.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A spawned program inherits the calling thread's signal mask; the empty one keeps signals
  // blocked here from staying blocked in the service.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copy of the write end has to go before AwaitReady, or its read would never see end of
  // file.
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    *message = "the machine service program could not be started: " + program;
    return kErrorServiceNotActive;
  }
  // The program detaches at once (its first process exits); the service
  // itself reports on the pipe.
  int status = 0;
  // Reaps the first process so that it leaves no zombie. Its exit status is not looked at, as the
  // pipe tells success from failure.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = AwaitReady(ready[0], message);
  close(ready[0]);
  return ok ? ERROR_SUCCESS : kErrorServiceNotActive;
}

// The result is the error of the connection or the call, or else the service's own from the reply;
// *json is filled in even when that last one is an error.
WIN32_API DWORD QueryServiceStatus(const std::string& socket_path, std::string* json) {
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<ServiceConnection> link = ServiceConnection::Connect(socket_path, &error);
  if (!link) return error;
  std::vector<std::uint8_t> reply;
  error = link->Call(EncodeEmpty(MessageType::kStatus, 0), -1, &reply);
  if (error != ERROR_SUCCESS) return error;
  const std::uint8_t* text = nullptr;
  std::size_t size = 0;
  const std::optional<TextReply> answer =
      DecodeBody<TextReply>(reply.data(), reply.size(), &text, &size);
  if (!answer || answer->text_size != size) return ERROR_INVALID_DATA;
  if (json != nullptr) json->assign(reinterpret_cast<const char*>(text), size);
  return answer->error;
}

// A successful shutdown call only means that the request was answered, so the function drops its
// connection and then probes the socket until it can no longer connect.
WIN32_API DWORD StopService(const std::string& socket_path) {
  DWORD error = ERROR_SUCCESS;
  {
    std::shared_ptr<ServiceConnection> link = ServiceConnection::Connect(socket_path, &error);
    if (!link) return error;
    std::vector<std::uint8_t> reply;
    error = link->Call(EncodeEmpty(MessageType::kShutdown, 0), -1, &reply);
    if (error != ERROR_SUCCESS) return error;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD refused = ERROR_SUCCESS;
    // Any failure to connect counts as stopped. At 20 ms apart, the 10 s allow at most 500 probes.
    if (!ServiceConnection::Connect(socket_path, &refused)) return ERROR_SUCCESS;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ERROR_TIMEOUT;
}

}  // namespace platform
