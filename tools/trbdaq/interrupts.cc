#include "interrupts.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>

#include "command.h"

namespace trbdaq {
namespace {

// How many InterruptsEndAtOnce exist.
std::atomic<int> end_at_once{0};
// Whether the watching thread takes the signals (else the handler does).
std::atomic<bool> watched{false};

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Ends the process by `signal` as its default action would.
[[noreturn]] void EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal ends the process
}

void Watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (end_at_once.load() > 0) EndBy(signal);
    g_interrupted = true;
  }
}

void OnSignal(int) { g_interrupted = true; }

void InstallHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void WatchInterrupts() {
  const sigset_t set = Interrupts();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0) {
    try {
      std::thread(Watch, set).detach();
      watched = true;
      return;
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
  }
  InstallHandler(OnSignal);
}

InterruptsEndAtOnce::InterruptsEndAtOnce() {
  if (end_at_once.fetch_add(1) == 0 && !watched.load()) InstallHandler(SIG_DFL);
}

InterruptsEndAtOnce::~InterruptsEndAtOnce() {
  if (end_at_once.fetch_sub(1) == 1 && !watched.load()) InstallHandler(OnSignal);
}

}  // namespace trbdaq
