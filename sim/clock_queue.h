// The clock's pending events: a binary heap of (time, sequence) over a pool
// of slots that hold the callables, so scheduling allocates nothing once the
// pool has grown to the machine's working set. Equal times pop in scheduling
// order (the sequence number grows with every Push).
//
// Slots never move once made (the pool grows by blocks), so a due event can
// be run where it lies: TakeDue hands out its callable and Release gives the
// slot back after the run, with no move of the callable either way. The
// event may schedule and cancel meanwhile; its own id is already stale.
//
// An id names a slot and the slot's generation, which changes every time the
// slot is taken or cancelled: cancelling an id whose event already ran, is
// running, or was cancelled finds another generation and does nothing. A
// cancelled event leaves its heap entry behind until it reaches the top or
// until the dead entries outnumber the live ones, when the heap is rebuilt
// without them.
//
// Not thread-safe: the clock guards it (a taken callable may run without the
// guard: nothing else touches a taken slot until Release).
#pragma once

#include <cstdint>
#include <memory>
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
  // Takes the earliest pending event if it is due at or before `limit`: its
  // time goes to `at`, its slot to `slot`, and its callable is returned, to
  // be run in place; Release(slot) afterwards. Null when none is due.
  EventFunction* TakeDue(Nanos limit, Nanos* at, std::uint32_t* slot);
  // Ends the callable of a taken slot and makes the slot free.
  void Release(std::uint32_t slot);
  // TakeDue, with the callable moved out to `fn` and the slot released.
  bool PopDue(Nanos limit, Nanos* at, EventFunction* fn);
  std::size_t size() const { return heap_.size() - dead_; }

 private:
  struct Slot {
    EventFunction fn;
    std::uint64_t sequence = 0;  // of the pending event; 0 when not pending
    std::uint32_t generation = 0;
    std::uint32_t next_free = 0;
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
  static constexpr std::uint32_t kBlockShift = 6;
  static constexpr std::uint32_t kBlockSize = 1u << kBlockShift;
  static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};

  Slot& At(std::uint32_t slot) { return blocks_[slot >> kBlockShift][slot & (kBlockSize - 1)]; }
  bool Live(const Entry& e) { return At(e.slot).sequence == e.sequence; }
  void DropDeadTop();

  std::vector<std::unique_ptr<Slot[]>> blocks_;
  std::uint32_t slot_count_ = 0;
  std::uint32_t free_ = kNoSlot;  // first of the free slots, linked by next_free
  std::vector<Entry> heap_;
  std::size_t dead_ = 0;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace sim
