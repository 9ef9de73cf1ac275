// The clock's pending events (see clock_queue.h).
#include "sim/clock_queue.h"

#include <algorithm>

namespace sim {
namespace {

// Up to this many dead entries are left to be dropped one by one as they reach the top.
constexpr std::size_t kCompactAbove = 64;

EventId MakeId(std::uint32_t slot, std::uint32_t generation) {
  // The low half holds slot + 1, so even slot 0 at generation 0 gives 1, not 0. Slot 3 at
  // generation 2 gives 0x200000004.
  return (static_cast<EventId>(generation) << 32) | (static_cast<EventId>(slot) + 1);
}

}  // namespace

EventId EventQueue::Push(Nanos at, EventFunction&& fn) {
  std::uint32_t slot;
  if (free_ != kNoSlot) {
    slot = free_;
    free_ = At(slot).next_free;
  } else {
    // Slots are numbered without gaps, so a new block is due when the count is a multiple of 64:
    // slot 64 is the first of the second block.
    if ((slot_count_ & (kBlockSize - 1)) == 0) {
      blocks_.push_back(std::make_unique<Slot[]>(kBlockSize));
    }
    slot = slot_count_++;
  }
  Slot& s = At(slot);
  s.fn = std::move(fn);
  s.sequence = next_sequence_++;
  heap_.push_back(Entry{at, s.sequence, slot});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  return MakeId(slot, s.generation);
}

void EventQueue::Release(std::uint32_t slot) {
  Slot& s = At(slot);
  s.fn.Reset();
  s.next_free = free_;
  free_ = slot;
}

bool EventQueue::Cancel(EventId id) {
  const EventId low = id & 0xFFFFFFFFu;
  if (low == 0 || low > slot_count_) return false;
  const auto slot = static_cast<std::uint32_t>(low - 1);
  Slot& s = At(slot);
  if (s.sequence == 0 || s.generation != static_cast<std::uint32_t>(id >> 32)) return false;
  // Sequences start at 1, so 0 matches no heap entry and the one left behind is dead. It stays
  // dead when the slot is reused, because Push gives the slot a new sequence.
  s.sequence = 0;
  ++s.generation;
  Release(slot);
  ++dead_;
  // With 65 dead of 129 entries the heap is rebuilt (129 / 2 is 64); with 65 of 130 it is not.
  if (dead_ > kCompactAbove && dead_ > heap_.size() / 2) {
    heap_.erase(
        std::remove_if(heap_.begin(), heap_.end(), [this](const Entry& e) { return !Live(e); }),
        heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    dead_ = 0;
  }
  return true;
}

void EventQueue::DropDeadTop() {
  while (!heap_.empty() && !Live(heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    heap_.pop_back();
    --dead_;
  }
}

bool EventQueue::NextTime(Nanos* at) {
  if (dead_ != 0) DropDeadTop();
  if (heap_.empty()) return false;
  *at = heap_.front().at;
  return true;
}

EventFunction* EventQueue::TakeDue(Nanos limit, Nanos* at, std::uint32_t* slot) {
  if (dead_ != 0) DropDeadTop();
  if (heap_.empty() || heap_.front().at > limit) return nullptr;
  const Entry top = heap_.front();
  // The entry leaves the heap while still live, so dead_ must not count it.
  std::pop_heap(heap_.begin(), heap_.end(), Later{});
  heap_.pop_back();
  Slot& s = At(top.slot);
  // Its id goes stale now: the event may cancel itself while it runs.
  s.sequence = 0;
  ++s.generation;
  *at = top.at;
  *slot = top.slot;
  return &s.fn;
}

bool EventQueue::PopDue(Nanos limit, Nanos* at, EventFunction* fn) {
  std::uint32_t slot = 0;
  EventFunction* taken = TakeDue(limit, at, &slot);
  if (taken == nullptr) return false;
  *fn = std::move(*taken);
  Release(slot);
  return true;
}

}  // namespace sim
