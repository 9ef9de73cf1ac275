// The machine's I/O port space: cards attach at their base address (their
// jumper); an unoccupied port reads 0xFF, as on a real ISA bus. Every access
// can be traced (time, port, offset from the card's base, value, direction,
// width) so tests assert exact register sequences.
#pragma once

#include <cstdint>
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

class IoBus {
 public:
  // Time charged for one port access in virtual mode (about an ISA cycle).
  static constexpr Nanos kAccessCost = 1 * kMicrosecond;

  explicit IoBus(Clock& clock);

  // Places `device` (not owned) at ports [base, base + count).
  void Attach(std::uint16_t base, std::uint16_t count, IoDevice* device);
  void Detach(IoDevice* device);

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
  const Slot* Find(std::uint16_t port) const;
  void Record(std::uint16_t port, const Slot* slot, std::uint16_t value, bool write, bool word);

  Clock& clock_;
  std::vector<Slot> slots_;
  bool tracing_ = false;
  std::vector<BusAccess> trace_;
};

}  // namespace sim
