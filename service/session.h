// One client of the machine service: its open device handles, its kept
// operations, its arena segments mapped here and its event subscriptions,
// and the handling of its requests (protocol.h). Every request is checked
// before anything is done: a message that is not a well-formed request
// ends the session (Handle returns no reply); a well-formed request with a
// bad handle, buffer, name or number gets an error reply.
//
// Requests are handled one at a time, on the client's connection thread.
// Completions of kept operations may come from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "event_hub.h"
#include "notifier.h"
#include "platform/kernel_device.h"
#include "protocol.h"

namespace trbservice {

class Session {
 public:
  struct Hooks {
    // The text of a kStatus reply (JSON).
    std::function<std::string()> status;
    // A client asked the service to stop (after the reply is sent).
    std::function<void()> shutdown;
    // Wakes the connection thread (a notification is queued).
    std::function<void()> wake;
  };

  Session(platform::DeviceProvider& devices, EventHub& events, Hooks hooks);
  // Closes whatever the client left open, as its CloseHandle calls would.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One received message and the descriptor passed with it (-1 for none;
  // taken over). The reply to send, or none to end the session.
  std::optional<std::vector<std::uint8_t>> Handle(const std::uint8_t* data, std::size_t size,
                                                  int fd);
  // Whether a shutdown was asked for in the last request.
  bool shutdown_requested() const { return shutdown_requested_; }

  // The notification channel (null before kHello).
  Notifier* notifier() { return notifier_.get(); }
  std::uint32_t client_pid() const { return client_pid_; }

 private:
  struct Segment;
  class Operation;
  struct Resolved;

  std::vector<std::uint8_t> Hello(const Header& header, const std::uint8_t* data, std::size_t size,
                                  int fd, bool* ok);
  std::vector<std::uint8_t> AddSegment(const Header& header, const std::uint8_t* data,
                                       std::size_t size, int fd, bool* ok);
  std::vector<std::uint8_t> Open(const Header& header, const std::uint8_t* data, std::size_t size,
                                 bool* ok);
  std::vector<std::uint8_t> Io(const Header& header, const std::uint8_t* data, std::size_t size,
                               bool* ok);
  std::vector<std::uint8_t> HandleOnly(const Header& header, const std::uint8_t* data,
                                       std::size_t size, bool* ok);
  std::vector<std::uint8_t> Event(const Header& header, const std::uint8_t* data, std::size_t size,
                                  bool* ok);
  std::vector<std::uint8_t> Status(const Header& header, std::size_t size, bool* ok);

  // A buffer reference made usable: none when it is not valid.
  std::optional<Resolved> Resolve(const BufferRef& ref, bool may_inline);
  // A new kept operation numbered `number`; null when the number is taken or
  // too many are running.
  std::shared_ptr<Operation> NewOperation(std::uint32_t number);
  std::uint32_t notified();

  platform::DeviceProvider& devices_;
  EventHub& events_;
  Hooks hooks_;
  std::shared_ptr<Notifier> notifier_;
  std::uint32_t client_pid_ = 0;
  bool shutdown_requested_ = false;
  std::uint32_t next_handle_ = 0;
  std::map<std::uint32_t, std::unique_ptr<platform::KernelDevice>> handles_;
  std::map<std::uint32_t, std::shared_ptr<Segment>> segments_;
  std::uint64_t mapped_bytes_ = 0;
  std::map<std::uint32_t, std::weak_ptr<Operation>> operations_;
  std::vector<std::uint32_t> events_subscribed_;
};

}  // namespace trbservice
