// SIGINT and SIGTERM: they set the interrupted flag (g_interrupted), which
// long waits and acquisitions look at to end early with what they have.
//
// The signals are blocked in every thread and taken by one thread that waits
// for them (sigwait), so no thread is ever stopped in the middle of its work
// to run a handler. Besides being the sound form for a program with threads,
// this matters under qemu-i386, which runs the 32-bit build here: returning
// from a signal handler reloads the thread's TLS segment from a descriptor
// table all threads share, so a thread that ran a handler went on with the
// thread-local storage of the thread started last, and waited forever on a
// recursive mutex it held itself.
#pragma once

namespace trbdaq {

// Starts taking SIGINT and SIGTERM. Call first thing in main, before any
// thread starts (threads inherit the blocked signals). Where the watching
// thread cannot be started, a handler that sets the flag is installed
// instead.
void WatchInterrupts();

// While one exists, SIGINT and SIGTERM end trbdaq at once, as they end any
// program (for a dialog, which runs its own event loop and never looks at
// the flag).
class InterruptsEndAtOnce {
 public:
  InterruptsEndAtOnce();
  ~InterruptsEndAtOnce();
  InterruptsEndAtOnce(const InterruptsEndAtOnce&) = delete;
  InterruptsEndAtOnce& operator=(const InterruptsEndAtOnce&) = delete;
};

}  // namespace trbdaq
