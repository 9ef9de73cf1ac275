// The service's end of one client's notification channel: completions of
// kept operations and states of subscribed events, numbered in the order
// they are sent. A send never blocks (it may run on the machine's event
// thread): what the socket cannot take at once waits in a queue that the
// client's connection thread flushes. A client that lets more than
// kMaxQueued notifications pile up is cut off.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "protocol.h"

namespace trbservice {

class Notifier {
 public:
  static constexpr std::size_t kMaxQueued = 65536;

  // Takes `fd`; `wake` is called (from any thread) when the queue needs a
  // flush.
  Notifier(int fd, std::function<void()> wake);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  template <typename Body>
  void Send(MessageType type, const Body& body) {
    std::lock_guard lock(mutex_);
    SendLocked(Encode(type, 0, body));
  }
  // The number of the last notification sent or queued.
  std::uint32_t sequence();
  // Sends what is queued, as far as the socket takes it. Connection thread.
  void Flush();
  bool queued();
  // The client stopped taking notifications (or went away).
  bool broken();
  int fd() const { return fd_; }

 private:
  void SendLocked(std::vector<std::uint8_t> message);

  const int fd_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::uint32_t sequence_ = 0;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool broken_ = false;
};

}  // namespace trbservice
