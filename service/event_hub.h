// The service's named events as its clients see them. The kernel devices
// create "QEL_EVT_*" + device number in the service's process and set and
// reset them there; a client that opens one holds a mirror, which this hub
// keeps up to date through the client's notification channel.
//
// Each event has a state and a generation (the number of the last set).
// For each subscriber the hub remembers whether the client may believe the
// event set, and sends a set only to a client that may believe it reset, so
// a stream of sets costs one message. A client that resets its mirror says
// which set it had seen: when the event was set again since, the reset does
// not undo that set and the client gets it anew; otherwise the event is
// reset for every subscriber. Only subscribers' states are kept here; the
// service's own event objects are not changed by clients.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notifier.h"
#include "platform/named_events.h"

namespace trbservice {

class EventHub : public platform::NamedEventObserver {
 public:
  // Subscribes `notifier`'s client to `name` as its event `event` and sends
  // it the present state; false when the service has no event of that name.
  bool Subscribe(const std::string& name, const std::shared_ptr<Notifier>& notifier,
                 std::uint32_t event);
  void Unsubscribe(const Notifier* notifier, std::uint32_t event);
  void UnsubscribeAll(const Notifier* notifier);
  // The client set or reset its mirror (as of the set `generation`).
  void ClientSet(const Notifier* notifier, std::uint32_t event);
  void ClientReset(const Notifier* notifier, std::uint32_t event, std::uint64_t generation);

  void NamedEventChanged(const std::string& name, bool signalled) override;

 private:
  struct Subscriber {
    std::shared_ptr<Notifier> notifier;
    std::uint32_t event;
    bool believes_set;
  };
  struct Named {
    bool signalled = false;
    std::uint64_t generation = 0;
    std::vector<Subscriber> subscribers;
  };
  // With mutex_ held.
  void SetLocked(Named& named, const Notifier* except);
  void ResetLocked(Named& named, const Notifier* except);
  Named* FindLocked(const Notifier* notifier, std::uint32_t event, Subscriber** subscriber);
  static void Tell(Subscriber& subscriber, const Named& named);

  std::mutex mutex_;
  std::map<std::string, Named> events_;
};

}  // namespace trbservice
