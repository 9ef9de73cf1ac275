// The 8254 programmable interval timer: three 16-bit down counters, each with
// a clock input, a gate input and an out pin, programmed through a control
// word register.
//
// Registers (offset from the chip's first port):
//   0, 1, 2  counter n: writes load the count register (CR), reads return the
//            output latch if a latch is pending, else the live count (CE)
//   3        control word (write only; reads float, 0xFF)
// Control word: bits 7-6 counter (3 = read-back command), bits 5-4 access
// (0 latch command, 1 LSB only, 2 MSB only, 3 LSB then MSB, with a byte
// flip-flop per direction), bits 3-1 mode 0-5 (6 and 7 alias 2 and 3), bit 0
// BCD. Read-back: bit 5 clear latches the counts, bit 4 clear latches the
// status bytes (out, null count, control bits 5-0) of the counters selected
// by bits 1 (counter 0), 2 (counter 1), 3 (counter 2).
//
// Modes, as the datasheet gives them (N the count, a count of 0 meaning
// 65536 binary or 10000 BCD; the first clock edge after a count is written
// or triggered loads CR into CE):
//   0 interrupt on terminal count: out low; goes high N+1 clocks after the
//     write and stays high; gate low suspends counting; writing the first
//     byte of a new count stops the count.
//   1 hardware one-shot: a gate rising edge triggers; out low from the load
//     for N clocks; retriggerable.
//   2 rate generator: out low for one clock every N clocks; gate low stops
//     counting and forces out high, a gate rising edge reloads; a new count
//     takes effect at the next reload.
//   3 square wave: out high ceil(N/2), low floor(N/2) clocks; gate as mode 2.
//   4 software strobe: out low for one clock N+1 clocks after the write.
//   5 hardware strobe: as 4, counted from a gate rising edge.
//
// Time is computed on demand: each counter keeps its state at a base time and
// derives count and out pin at any later time from the number of clock edges
// since (EdgeSource). Every change (register write, gate, clock source)
// first brings all three counters to the present. The out pin of one counter
// can clock another (OutEdges), as the cascaded pacer counters do; the owner
// schedules only the out edges that matter through NextOutRise.
//
// Steady rates: a counter in mode 2 or 3 that has loaded its count and has
// nothing pending, clocked by a crystal (or by such a counter of this chip),
// raises its out pin at exact, even intervals for as long as nothing is
// written. NextOutRise remembers the first rise it found in that state and
// the interval, and answers later questions from them until the next change
// to the chip (a write, a gate or a clock source); a pacer's next edge then
// costs a division instead of a walk down the cascade.
//
// The count before its load. On the chip, what a counter reads between the
// write of a count and the clock edge that loads it is undefined (in
// practice the element still holds what it held before). Here it reads one
// more than the count written (modulo 65536, or 10000 in BCD): 0 after a
// count of 0xFFFF, 1 after a count of 0 (65536). So the loading edge lowers
// the reading by one like every later edge, and software that counts input
// edges with a mode 0 counter gets, from any read at any time after it
// wrote count C, the number of edges since the write as
// (C + 1 - reading) modulo 65536: 0 before the first edge, N after N edges,
// whatever the counter held before (an earlier session's count). Nothing
// else depends on the choice: the out pin keeps the datasheet's timing (mode
// 0 rises N + 1 edges after the write). The rule holds from the write of a
// count until its load in every mode (modes 1 and 5 until the first trigger
// has loaded it); a counter held by its gate, retriggered, or stopped by the
// first byte of a new mode 0 count keeps its current reading.
//
// Simplifications: counts on rising clock edges; a count of 1 in modes 2 and
// 3 (illegal on the chip) gives a constant out pin.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/chips/edge_source.h"
#include "sim/clock.h"

namespace sim {

class I8254 {
 public:
  static constexpr int kCounters = 3;
  static constexpr std::uint16_t kControlOffset = 3;

  explicit I8254(Clock& clock);
  I8254(const I8254&) = delete;
  I8254& operator=(const I8254&) = delete;

  std::uint8_t Read(std::uint16_t offset);
  void Write(std::uint16_t offset, std::uint8_t value);
  // Power-on: every counter in mode 0 waiting for a count, out low, gates
  // high, clock sources kept.
  void Reset();

  // The clock input of a counter (not owned; null stops it).
  void SetClockSource(int counter, EdgeSource* source);
  void SetGate(int counter, bool level);
  bool gate(int counter) const { return counters_[counter].gate; }

  // The out pin at time t (t at or after the last change).
  bool Out(int counter, Nanos t) const;
  bool Out(int counter) const { return Out(counter, clock_.Now()); }
  // The live count (CE) as a binary number, at time t.
  std::uint32_t Count(int counter, Nanos t) const;
  // The first rising edge of the out pin strictly after `after`, given no
  // further change (an `after` before the last change counts from it).
  // Answered from the steady-rate record when one holds (file comment).
  std::optional<Nanos> NextOutRise(int counter, Nanos after) const;
  // The out pin of `counter` as the clock of another counter.
  EdgeSource& OutEdges(int counter) { return *out_edges_[counter]; }

  int mode(int counter) const { return counters_[counter].mode; }

 private:
  enum class Phase {
    kIdle,         // control word written, no count yet (or mode 0 mid-rewrite)
    kWaitLoad,     // the next clock edge loads CR into CE
    kCounting,     // p edges since the load
    kWaitTrigger,  // modes 1 and 5: waiting for a gate rising edge
    kGateLow,      // modes 2 and 3: held by a low gate
  };
  struct Counter {
    // Programming.
    int rw = 3;
    int mode = 0;
    bool bcd = false;
    std::uint16_t cr = 0;
    std::uint8_t cr_low = 0;
    bool write_msb_next = false;
    bool read_msb_next = false;
    bool count_latched = false;
    std::uint16_t ol = 0;
    bool status_latched = false;
    std::uint8_t status = 0;
    bool null_count = true;
    bool gate = true;
    EdgeSource* source = nullptr;
    // Timeline, valid at `base`.
    Nanos base = 0;
    Phase phase = Phase::kIdle;
    std::uint64_t p = 0;   // edges since the load
    std::uint32_t n = 0;   // the count in use, 1..modulus
    bool pending = false;  // modes 2, 3: CR rewritten, used at the next reload
    std::uint32_t ce_hold = 0;
    bool out_hold = false;
  };
  class OutEdgeSource;

  std::uint32_t Modulus(const Counter& c) const { return c.bcd ? 10000 : 65536; }
  std::uint32_t EffectiveCount(const Counter& c) const;
  // What a counter reads from the write of its count to the load: one more
  // than the count (see the file comment).
  std::uint32_t BeforeLoad(const Counter& c) const;
  std::uint32_t Ce(const Counter& c) const;
  bool OutOf(const Counter& c) const;
  bool Suspended(const Counter& c) const;
  void Load(Counter& c) const;
  void Advance(Counter& c, std::uint64_t k) const;
  std::optional<std::uint64_t> EdgesToRise(const Counter& c) const;
  bool SteadyPeriodic(const Counter& c) const;
  Counter StateAt(int i, Nanos t) const;
  std::uint64_t RisesBetween(int i, Nanos from, Nanos to) const;
  std::optional<Nanos> NthRiseAfter(int i, Nanos after, std::uint64_t m) const;
  // The interval between the out rises of counter `i` from `after` on, when
  // it runs at a steady rate from a crystal or from such a counter of this
  // chip (see the file comment); nothing otherwise.
  std::optional<Nanos> SteadyRisePeriod(int i, Nanos after) const;
  // Every change that can move a future out edge calls it: it drops the
  // steady-rate records.
  void Changed() { ++generation_; }
  // Brings every counter to `now`, downstream of a cascade first.
  void SyncAll(Nanos now);
  void Sync(int i, Nanos now, std::array<bool, kCounters>& done);
  std::uint16_t Encode(const Counter& c, std::uint32_t value) const;
  void LatchCount(Counter& c);
  void WriteCount(Counter& c, std::uint8_t value);

  // What NextOutRise found for a counter in a steady state: out rises at
  // first + k * period (k >= 0) and no other after `from`, while generation
  // equals the chip's.
  struct SteadyRises {
    std::uint64_t generation = 0;
    Nanos from = 0;
    Nanos first = 0;
    Nanos period = 0;
  };

  Clock& clock_;
  std::array<Counter, kCounters> counters_;
  std::uint64_t generation_ = 1;
  mutable std::array<SteadyRises, kCounters> steady_{};
  std::array<std::unique_ptr<EdgeSource>, kCounters> out_edges_;
};

}  // namespace sim
