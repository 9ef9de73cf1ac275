/*
 * Relays changes of named events to subscribed clients as kEventState notes. Changes come from the
 * service through NamedEventChanged or from a client through ClientSet and ClientReset, and
 * SetLocked or ResetLocked then messages the subscribers whose remembered belief differs. One
 * mutex guards the map and stays held while notes are sent, so a client's notes follow the order
 * of the changes.
 */
#include "event_hub.h"

#include <algorithm>

namespace trbservice {

void EventHub::Tell(Subscriber& subscriber, const Named& named) {
  subscriber.believes_set = named.signalled;
  subscriber.notifier->Send(
      MessageType::kEventState,
      EventNote{subscriber.event, named.signalled ? 1u : 0u, named.generation});
}

bool EventHub::Subscribe(const std::string& name, const std::shared_ptr<Notifier>& notifier,
                         std::uint32_t event) {
  bool signalled = false;
  if (!platform::NamedEventState(name, &signalled)) return false;
  std::lock_guard lock(mutex_);
  auto [it, fresh] = events_.try_emplace(name);
  Named& named = it->second;
  // An existing entry keeps its own state, which may hold a client's set or reset that the
  // service's event does not show.
  if (fresh) named.signalled = signalled;
  named.subscribers.push_back({notifier, event, false});
  Tell(named.subscribers.back(), named);
  return true;
}

void EventHub::Unsubscribe(const Notifier* notifier, std::uint32_t event) {
  std::lock_guard lock(mutex_);
  for (auto it = events_.begin(); it != events_.end();) {
    std::erase_if(it->second.subscribers, [&](const Subscriber& s) {
      return s.notifier.get() == notifier && s.event == event;
    });
    // The entry goes with its last subscriber, so the next Subscribe to this name takes the state
    // afresh.
    it = it->second.subscribers.empty() ? events_.erase(it) : std::next(it);
  }
}

void EventHub::UnsubscribeAll(const Notifier* notifier) {
  std::lock_guard lock(mutex_);
  for (auto it = events_.begin(); it != events_.end();) {
    std::erase_if(it->second.subscribers,
                  [&](const Subscriber& s) { return s.notifier.get() == notifier; });
    it = it->second.subscribers.empty() ? events_.erase(it) : std::next(it);
  }
}

// The returned pointers hold only under mutex_: a later subscribe or unsubscribe can move the
// vector's elements.
EventHub::Named* EventHub::FindLocked(const Notifier* notifier, std::uint32_t event,
                                      Subscriber** subscriber) {
  for (auto& [name, named] : events_) {
    for (Subscriber& s : named.subscribers) {
      if (s.notifier.get() == notifier && s.event == event) {
        *subscriber = &s;
        return &named;
      }
    }
  }
  return nullptr;
}

void EventHub::SetLocked(Named& named, const Notifier* except) {
  named.signalled = true;
  // Counts even when the event was already set and nobody is told, so that ClientReset can
  // recognise a reset based on an older set.
  ++named.generation;
  for (Subscriber& s : named.subscribers) {
    // The client that made the change has already updated its mirror, so its belief is recorded
    // without a note.
    if (s.notifier.get() == except) {
      s.believes_set = true;
    } else if (!s.believes_set) {
      Tell(s, named);
    }
  }
}

void EventHub::ResetLocked(Named& named, const Notifier* except) {
  named.signalled = false;
  for (Subscriber& s : named.subscribers) {
    if (s.notifier.get() == except) {
      s.believes_set = false;
    } else if (s.believes_set) {
      Tell(s, named);
    }
  }
}

void EventHub::ClientSet(const Notifier* notifier, std::uint32_t event) {
  std::lock_guard lock(mutex_);
  Subscriber* subscriber = nullptr;
  if (Named* named = FindLocked(notifier, event, &subscriber)) SetLocked(*named, notifier);
}

void EventHub::ClientReset(const Notifier* notifier, std::uint32_t event,
                           std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  Subscriber* subscriber = nullptr;
  Named* named = FindLocked(notifier, event, &subscriber);
  if (named == nullptr) return;
  // Example: a client resets after seeing set 5, but set 6 has come since; 6 differs from 5, so it
  // is told of set 6.
  if (named->signalled && named->generation != generation) {
    // Set again after what the client saw: it stays set, for that client too.
    Tell(*subscriber, *named);
    return;
  }
  ResetLocked(*named, notifier);
}

void EventHub::NamedEventChanged(const std::string& name, bool signalled) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(name);
  if (it == events_.end()) return;
  if (signalled) {
    SetLocked(it->second, nullptr);
  } else {
    ResetLocked(it->second, nullptr);
  }
}

}  // namespace trbservice
