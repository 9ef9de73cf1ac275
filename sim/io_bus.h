// The machine's I/O port space: cards attach at their base address (their
// jumper); an unoccupied port reads 0xFF, as on a real ISA bus. Every access
// can be traced (time, port, offset from the card's base, value, direction,
// width) so tests assert exact register sequences.
//
// Cost and locking: every access takes the machine lock (set_lock; the
// Machine passes its mutex, which is also the clock's event lock), moves the
// clock on by kAccessCost and runs the events that fall due (unless the
// access is made from inside an event, where the cost is only recorded),
// then performs the access. In real time
// the cost is a floor (Clock::Charge): the wall clock may have moved on
// further. Either way a run of n accesses spans at least n * kAccessCost of
// machine time, as on an ISA bus, and an access sees every event due by its
// time, run on the accessing thread (Clock::CatchUp) if the clock's
// background thread has not got to it: a bounded status poll that would
// see a conversion end on the hardware sees it here, whatever the host's
// speed, load or thread scheduling.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim {

// A device on the bus: registers at offsets from its base address.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t In(std::uint16_t offset) = 0;
  virtual void Out(std::uint16_t offset, std::uint8_t value) = 0;
  // 16-bit accesses; by default two byte accesses, low byte first.
  virtual std::uint16_t InWord(std::uint16_t offset);
  virtual void OutWord(std::uint16_t offset, std::uint16_t value);
};

struct BusAccess {
  Nanos time;
  std::uint16_t port;    // absolute I/O address
  std::uint16_t offset;  // from the base of the device that answered (port when none)
  std::uint16_t value;
  bool write;
  bool word;
  const IoDevice* device;  // null for an unoccupied port
};

// One line of a trace, e.g. "   12.000us out 0x309 (+9) = 0x00" ("in", "inw",
// "outw"; "--" instead of the offset for an unoccupied port).
std::string FormatBusAccess(const BusAccess& access);

class IoBus {
 public:
  // Time charged for one port access (about an ISA cycle; a floor in real
  // time).
  static constexpr Nanos kAccessCost = 1 * kMicrosecond;

  explicit IoBus(Clock& clock);

  // The lock held while a device handles an access (not owned; null: the
  // bus's own).
  void set_lock(std::recursive_mutex* lock);

  // Places `device` (not owned) at ports [base, base + count). A range that
  // overlaps an attached device is refused (logged on stderr): on a real bus
  // two cards answering one address is a jumper conflict. So is a device
  // beyond the 255th.
  void Attach(std::uint16_t base, std::uint16_t count, IoDevice* device);
  void Detach(IoDevice* device);
  // The device answering `port`, or null.
  IoDevice* DeviceAt(std::uint16_t port) const;

  std::uint8_t InByte(std::uint16_t port);
  void OutByte(std::uint16_t port, std::uint8_t value);
  std::uint16_t InWord(std::uint16_t port);
  void OutWord(std::uint16_t port, std::uint16_t value);

  // Tracing is off until enabled; the trace keeps every access in order.
  void EnableTrace(bool on);
  const std::vector<BusAccess>& trace() const;
  void ClearTrace();

 private:
  struct Slot {
    std::uint16_t base;
    std::uint16_t count;
    IoDevice* device;
  };
  const Slot* Find(std::uint16_t port) const {
    const std::uint8_t n = port_pages_[page_of_[port >> 8]][port & 0xFF];
    return n != 0 ? &slots_[n - 1] : nullptr;
  }
  // After slots_ changed: writes the port table again.
  void RebuildPortTable();
  // Adds an access to the trace (only called while tracing).
  void Record(std::uint16_t port, const Slot* slot, std::uint16_t value, bool write, bool word);
  // One access: takes the bus lock and charges the access's cost, running
  // the events that fall due (see the file comment); releases the lock, if
  // it took it, when it goes.
  class AccessScope;

  Clock& clock_;
  const ClockMode mode_;
  std::recursive_mutex own_lock_;
  std::recursive_mutex* lock_ = &own_lock_;
  // The bus lock is the clock's event lock: an event's accesses hold it.
  bool lock_is_event_lock_ = false;
  std::vector<Slot> slots_;
  // Which slot answers a port, looked up once per access: for the port's
  // high byte, a page of 256 entries (page 0 answers nothing), each the
  // answering slot's index + 1, or 0.
  using PortPage = std::array<std::uint8_t, 256>;
  std::array<std::uint16_t, 256> page_of_{};
  std::vector<PortPage> port_pages_ = std::vector<PortPage>(1, PortPage{});
  bool tracing_ = false;
  std::vector<BusAccess> trace_;
};

}  // namespace sim
