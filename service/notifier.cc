/*
 * Numbers notifications and sends them without blocking, keeping what the socket refuses in a
 * queue that Flush empties in order. Once broken_ is set it stays set, and later sends are
 * dropped.
 */
#include "notifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socket_io.h"

namespace trbservice {

Notifier::Notifier(int fd, std::function<void()> wake) : fd_(fd), wake_(std::move(wake)) {}

Notifier::~Notifier() { close(fd_); }

void Notifier::SendLocked(std::vector<std::uint8_t> message) {
  if (broken_) return;
  Header header;
  std::memcpy(&header, message.data(), sizeof header);
  // Numbered under the lock, so numbers follow the sending order; a message dropped on a broken
  // channel uses none.
  header.id = ++sequence_;
  std::memcpy(message.data(), &header, sizeof header);
  // With older messages waiting, a direct send would overtake them.
  if (queue_.empty()) {
    const int error = SendMessage(fd_, message.data(), message.size(), -1, MSG_DONTWAIT);
    if (error == 0) return;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      broken_ = true;
      return;
    }
  }
  if (queue_.size() >= kMaxQueued) {
    broken_ = true;
    queue_.clear();
  } else {
    queue_.push_back(std::move(message));
  }
  // Also wakes after an overflow, so that the connection thread finds the channel broken.
  if (wake_) wake_();
}

std::uint32_t Notifier::sequence() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

void Notifier::Flush() {
  std::lock_guard lock(mutex_);
  while (!queue_.empty() && !broken_) {
    const std::vector<std::uint8_t>& message = queue_.front();
    const int error = SendMessage(fd_, message.data(), message.size(), -1, MSG_DONTWAIT);
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (error != 0) {
      broken_ = true;
      queue_.clear();
      return;
    }
    queue_.pop_front();
  }
}

bool Notifier::queued() {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

bool Notifier::broken() {
  std::lock_guard lock(mutex_);
  return broken_;
}

}  // namespace trbservice
