// The clock's pending events: a binary heap of (time, sequence) over a pool
// of slots that hold the callables, so scheduling allocates nothing once the
// pool has grown to the machine's working set. Equal times pop in scheduling
// order (the sequence number grows with every Push).
//
// An id names a slot and the slot's generation, which changes every time the
// slot is freed: cancelling an id whose event already ran or was cancelled
// finds another generation and does nothing. A cancelled event leaves its
// heap entry behind until it reaches the top or until the dead entries
// outnumber the live ones, when the heap is rebuilt without them.
//
// Not thread-safe: the clock guards it.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/clock_event_function.h"

namespace sim {

using Nanos = std::uint64_t;
// Opaque handle of a scheduled event; 0 is never a valid id.
using EventId = std::uint64_t;

class EventQueue {
 public:
  EventId Push(Nanos at, EventFunction&& fn);
  // Removes a pending event; false (and nothing changes) for an id that is
  // not pending.
  bool Cancel(EventId id);
  // The time of the earliest pending event; false when there is none.
  bool NextTime(Nanos* at);
  // Takes the earliest pending event if it is due at or before `limit`.
  bool PopDue(Nanos limit, Nanos* at, EventFunction* fn);
  std::size_t size() const { return heap_.size() - dead_; }

 private:
  struct Slot {
    EventFunction fn;
    std::uint64_t sequence = 0;  // of the pending event; 0 when free
    std::uint32_t generation = 0;
  };
  struct Entry {
    Nanos at;
    std::uint64_t sequence;
    std::uint32_t slot;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
    }
  };

  bool Live(const Entry& e) const { return slots_[e.slot].sequence == e.sequence; }
  void Free(std::uint32_t slot);
  void DropDeadTop();

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::vector<Entry> heap_;
  std::size_t dead_ = 0;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace sim
