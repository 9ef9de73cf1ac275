// The clock's pending events (see clock_queue.h).
#include "sim/clock_queue.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::size_t kCompactAbove = 64;

EventId MakeId(std::uint32_t slot, std::uint32_t generation) {
  return (static_cast<EventId>(generation) << 32) | (static_cast<EventId>(slot) + 1);
}

}  // namespace

EventId EventQueue::Push(Nanos at, EventFunction&& fn) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.fn = std::move(fn);
  s.sequence = next_sequence_++;
  heap_.push_back(Entry{at, s.sequence, slot});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  return MakeId(slot, s.generation);
}

void EventQueue::Free(std::uint32_t slot) {
  Slot& s = slots_[slot];
  s.sequence = 0;
  ++s.generation;
  free_.push_back(slot);
}

bool EventQueue::Cancel(EventId id) {
  const EventId low = id & 0xFFFFFFFFu;
  if (low == 0 || low > slots_.size()) return false;
  const auto slot = static_cast<std::uint32_t>(low - 1);
  Slot& s = slots_[slot];
  if (s.sequence == 0 || s.generation != static_cast<std::uint32_t>(id >> 32)) return false;
  s.fn.Reset();
  Free(slot);
  ++dead_;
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
  DropDeadTop();
  if (heap_.empty()) return false;
  *at = heap_.front().at;
  return true;
}

bool EventQueue::PopDue(Nanos limit, Nanos* at, EventFunction* fn) {
  DropDeadTop();
  if (heap_.empty() || heap_.front().at > limit) return false;
  const Entry top = heap_.front();
  std::pop_heap(heap_.begin(), heap_.end(), Later{});
  heap_.pop_back();
  *at = top.at;
  *fn = std::move(slots_[top.slot].fn);
  Free(top.slot);
  return true;
}

}  // namespace sim
