// trbsimd: the machine service. Owns the simulated TRB cards of the system
// (real time) and serves their kernel devices to every program that uses
// the driver library, so the cards keep their outputs, counters and ports
// from one program to the next. Programs start it when none runs; trbdaq
// service status|start|stop|restart manages it.
//
//   trbsimd [--socket PATH] [--hive FILE] [--scenario FILE]
//           [--detach] [--ready-fd N]
//
// --detach leaves the calling process at once (the service goes on in a
// session of its own, writing its messages to PATH.log); --ready-fd N
// receives "ready" once it listens, "running" when another service already
// holds the socket, or why it could not start.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "machine_host.h"
#include "platform/registry_hive.h"
#include "platform/service_client.h"
#include "server.h"

namespace {

struct Options {
  std::string socket_path;
  std::optional<std::string> hive;
  std::optional<std::string> scenario;
  bool detach = false;
  int ready_fd = -1;
};

void Report(int fd, const std::string& text) {
  if (fd < 0) return;
  const std::string line = text + "\n";
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

int Usage() {
  std::cerr << "usage: trbsimd [--socket PATH] [--hive FILE] [--scenario FILE] [--detach] "
               "[--ready-fd N]\n";
  return 2;
}

std::mutex stop_mutex;
std::condition_variable stop_cv;
bool stop_requested = false;
// Set once the machine is built: a signal from then on stops the service in
// order.
std::atomic<bool> built{false};

void RequestStop() {
  std::lock_guard lock(stop_mutex);
  stop_requested = true;
  stop_cv.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (word == "--socket" && (v = value())) {
      options.socket_path = *v;
    } else if (word == "--hive" && (v = value())) {
      options.hive = *v;
    } else if (word == "--scenario" && (v = value())) {
      options.scenario = *v;
    } else if (word == "--ready-fd" && (v = value())) {
      options.ready_fd = std::atoi(v->c_str());
    } else if (word == "--detach") {
      options.detach = true;
    } else {
      return Usage();
    }
  }
  if (options.hive) platform::SetRegistryHivePath(*options.hive);
  if (options.socket_path.empty()) {
    DWORD error = 0;
    options.socket_path = platform::ServiceSocketPath(&error);
    if (options.socket_path.empty()) {
      Report(options.ready_fd, "no private folder for the service's socket");
      std::cerr << "trbsimd: no private folder for the service's socket\n";
      return 1;
    }
  }

  if (options.detach) {
    const pid_t child = fork();
    if (child < 0) {
      Report(options.ready_fd, "trbsimd: fork failed");
      return 1;
    }
    if (child > 0) _exit(0);
    setsid();
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDIN_FILENO);
    const std::string log = options.socket_path + ".log";
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
  }

  // One service per socket: the lock beside it says who holds it.
  const std::string lock_path = options.socket_path + ".lock";
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0 || flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    Report(options.ready_fd, "running");
    return 0;
  }

  // Signals are taken by one thread; every other thread has them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // The thread that takes them runs from here on. Until the machine is built
  // a signal ends the service at once: nothing is served yet, and a start
  // that never finishes (a scenario file that is a pipe nobody writes, say)
  // must not leave a process that SIGTERM cannot stop. Once built, a signal
  // asks for the orderly stop below.
  std::thread signal_thread([&signals, lock_path] {
    int received = 0;
    sigwait(&signals, &received);
    if (!built.load()) {
      std::cerr << "trbsimd: stopped by signal " << received << " while starting\n";
      unlink(lock_path.c_str());
      _exit(128 + received);
    }
    RequestStop();
  });
  signal_thread.detach();

  std::string error;
  std::unique_ptr<trbservice::MachineHost> host =
      trbservice::MachineHost::Create(options.scenario, &error);
  if (!host) {
    Report(options.ready_fd, "trbsimd: " + error);
    std::cerr << "trbsimd: " << error << "\n";
    return 1;
  }
  built.store(true);
  trbservice::Server::Options server_options;
  server_options.socket_path = options.socket_path;
  server_options.status = [&host] { return host->StatusJson(); };
  server_options.on_stop_request = RequestStop;
  trbservice::Server server(*host, server_options);
  if (!server.Start(&error)) {
    Report(options.ready_fd, "trbsimd: " + error);
    std::cerr << "trbsimd: " << error << "\n";
    return 1;
  }
  std::cerr << "trbsimd: serving " << options.socket_path << " (hive "
            << platform::RegistryHivePath() << ")\n";
  Report(options.ready_fd, "ready");

  {
    std::unique_lock lock(stop_mutex);
    stop_cv.wait(lock, [] { return stop_requested; });
  }
  server.Stop();
  host.reset();
  unlink(lock_path.c_str());
  std::cerr << "trbsimd: stopped\n";
  return 0;
}
