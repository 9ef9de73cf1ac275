// The I/O port space (see io_bus.h).
#include "sim/io_bus.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace sim {

// Bytes 0x34 at offset and 0x12 at offset + 1 give 0x1234. The two reads are separate statements
// because their order matters to a device whose registers react to being read.
std::uint16_t IoDevice::InWord(std::uint16_t offset) {
  std::uint16_t low = In(offset);
  std::uint16_t high = In(static_cast<std::uint16_t>(offset + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void IoDevice::OutWord(std::uint16_t offset, std::uint16_t value) {
  Out(offset, static_cast<std::uint8_t>(value & 0xFF));
  Out(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

// The device pointer is only compared with null, so an entry can still be formatted after its
// device is gone. Time is in nanoseconds and printed in microseconds; the value gets four hex
// digits for a word, two for a byte.
std::string FormatBusAccess(const BusAccess& a) {
  char offset[16];
  if (a.device != nullptr) {
    std::snprintf(offset, sizeof offset, "+%u", static_cast<unsigned>(a.offset));
  } else {
    std::snprintf(offset, sizeof offset, "--");
  }
  const char* dir = a.write ? (a.word ? "outw" : "out") : (a.word ? "inw" : "in");
  char line[96];
  std::snprintf(line, sizeof line, "%12.3fus %-4s 0x%03x (%s) = 0x%0*x",
                static_cast<double>(a.time) / 1000.0, dir, static_cast<unsigned>(a.port), offset,
                a.word ? 4 : 2, static_cast<unsigned>(a.value));
  return line;
}

IoBus::IoBus(Clock& clock) : clock_(clock), mode_(clock.mode()) {}

// Swaps the pointer without holding either lock, so no other thread may be using the bus at that
// moment. The flag is worked out here once and spares AccessScope the comparison on each access.
void IoBus::set_lock(std::recursive_mutex* lock) {
  lock_ = lock != nullptr ? lock : &own_lock_;
  lock_is_event_lock_ = lock_ == &clock_.event_lock();
}

// Lives for the whole of one port access: the constructor settles lock and time before the device
// is touched, and the destructor runs after the device has answered and the trace entry is
// written.
class IoBus::AccessScope {
 public:
  explicit AccessScope(IoBus& bus) {
    Clock& clock = bus.clock_;
    // An event's accesses (an interrupt handler's) run with the clock's event
    // lock held; when that is the bus lock there is nothing to take. Inside
    // an event the access's cost is only recorded, in either mode (the
    // events it overtakes run after this one).
    if (bus.lock_is_event_lock_) {
      if (clock.ChargeInEvent(kAccessCost)) return;
    } else if (clock.InEvent()) {
      Lock(bus.lock_);
      clock.Charge(kAccessCost);
      return;
    }
    Lock(bus.lock_);
    if (bus.mode_ == ClockMode::kVirtual) {
      clock.AdvanceBy(kAccessCost);
    } else {
      clock.Charge(kAccessCost);
      clock.CatchUp();
    }
  }
  ~AccessScope() {
    // Null when the access came from an event that already held the bus lock; that hold belongs to
    // the event and must not be released here.
    if (held_ != nullptr) held_->unlock();
  }
  AccessScope(const AccessScope&) = delete;
  AccessScope& operator=(const AccessScope&) = delete;

 private:
  void Lock(std::recursive_mutex* lock) {
    lock->lock();
    held_ = lock;
  }

  std::recursive_mutex* held_ = nullptr;
};

void IoBus::Attach(std::uint16_t base, std::uint16_t count, IoDevice* device) {
  std::lock_guard<std::recursive_mutex> lk(*lock_);
  // Summed in 32 bits: a range of 8 ports at 0xFFF8 ends at 0x10000, which would wrap to 0 in 16
  // bits and defeat the overlap test.
  std::uint32_t end = std::uint32_t{base} + count;
  for (const Slot& s : slots_) {
    std::uint32_t s_end = std::uint32_t{s.base} + s.count;
    if (base < s_end && s.base < end) {
      std::fprintf(stderr,
                   "sim: I/O range 0x%x-0x%x overlaps a device at 0x%x-0x%x; not attached\n",
                   static_cast<unsigned>(base), static_cast<unsigned>(end - 1),
                   static_cast<unsigned>(s.base), static_cast<unsigned>(s_end - 1));
      return;
    }
  }
  // The port table stores slot index + 1 in a byte with 0 meaning empty, so 255 slots is the most
  // it can name.
  if (slots_.size() == 255) {
    std::fprintf(stderr, "sim: no room on the I/O bus for a device at 0x%x; not attached\n",
                 static_cast<unsigned>(base));
    return;
  }
  slots_.push_back(Slot{base, count, device});
  RebuildPortTable();
}

// Removes every range the device was attached at. Erasing shifts the later slots down, so the
// table's indexes are stale until it is rebuilt.
void IoBus::Detach(IoDevice* device) {
  std::lock_guard<std::recursive_mutex> lk(*lock_);
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                              [device](const Slot& s) { return s.device == device; }),
               slots_.end());
  RebuildPortTable();
}

// Clears the pages but keeps them assigned to their high bytes for reuse. Port 0x309 of slot 0 is
// found through page_of_[3], entry 9, which holds 1.
void IoBus::RebuildPortTable() {
  for (PortPage& page : port_pages_) page.fill(0);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    const std::uint32_t end = std::uint32_t{s.base} + s.count;
    for (std::uint32_t port = s.base; port < end && port <= 0xFFFF; ++port) {
      std::uint16_t& page = page_of_[port >> 8];
      // Page 0 is shared by all high bytes without a device and must stay all zero, so the first
      // port under a high byte gets a page of its own.
      if (page == 0) {
        page = static_cast<std::uint16_t>(port_pages_.size());
        port_pages_.emplace_back();
        port_pages_.back().fill(0);
      }
      port_pages_[page][port & 0xFF] = static_cast<std::uint8_t>(i + 1);
    }
  }
}

IoDevice* IoBus::DeviceAt(std::uint16_t port) const {
  const Slot* s = Find(port);
  return s != nullptr ? s->device : nullptr;
}

// Runs inside the caller's AccessScope: the lock protects trace_, and the cost has been charged
// before the time is read.
void IoBus::Record(std::uint16_t port, const Slot* slot, std::uint16_t value, bool write,
                   bool word) {
  BusAccess a;
  a.time = clock_.Now();
  a.port = port;
  a.offset = slot != nullptr ? static_cast<std::uint16_t>(port - slot->base) : port;
  a.value = value;
  a.write = write;
  a.word = word;
  a.device = slot != nullptr ? slot->device : nullptr;
  trace_.push_back(a);
}

std::uint8_t IoBus::InByte(std::uint16_t port) {
  AccessScope access(*this);
  const Slot* s = Find(port);
  std::uint8_t v = s != nullptr ? s->device->In(static_cast<std::uint16_t>(port - s->base)) : 0xFF;
  // A read can only be recorded once the device has supplied the value.
  if (tracing_) Record(port, s, v, false, false);
  return v;
}

void IoBus::OutByte(std::uint16_t port, std::uint8_t value) {
  AccessScope access(*this);
  const Slot* s = Find(port);
  // Record before the device acts, so a trace shows the write ahead of any
  // access the device's reaction causes (none today, but keep the order).
  if (tracing_) Record(port, s, value, true, false);
  if (s != nullptr) s->device->Out(static_cast<std::uint16_t>(port - s->base), value);
}

// A word is one access: one cost, one trace entry, and one lookup by its first port, so that
// port's device handles both bytes.
std::uint16_t IoBus::InWord(std::uint16_t port) {
  AccessScope access(*this);
  const Slot* s = Find(port);
  std::uint16_t v =
      s != nullptr ? s->device->InWord(static_cast<std::uint16_t>(port - s->base)) : 0xFFFF;
  if (tracing_) Record(port, s, v, false, true);
  return v;
}

void IoBus::OutWord(std::uint16_t port, std::uint16_t value) {
  AccessScope access(*this);
  const Slot* s = Find(port);
  if (tracing_) Record(port, s, value, true, true);
  if (s != nullptr) s->device->OutWord(static_cast<std::uint16_t>(port - s->base), value);
}

void IoBus::EnableTrace(bool on) {
  std::lock_guard<std::recursive_mutex> lk(*lock_);
  tracing_ = on;
}

// Returns the live vector without locking; a later traced access may move its elements, so read it
// while the bus is quiet.
const std::vector<BusAccess>& IoBus::trace() const { return trace_; }

void IoBus::ClearTrace() {
  std::lock_guard<std::recursive_mutex> lk(*lock_);
  trace_.clear();
}

}  // namespace sim
