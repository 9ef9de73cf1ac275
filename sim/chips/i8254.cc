// The 8254 interval timer (see i8254.h).
#include "sim/chips/i8254.h"

#include <algorithm>

namespace sim {

// Keeps each counter as a saved state and moves it forward by numbers of clock edges. Calls that
// touch a counter's registers, gate or clock source first bring the saved states to the present,
// while time queries work on a copy from StateAt. Advance applies edges, Ce and OutOf turn a state
// into a reading and a pin level, and EdgesToRise gives the distance to the next rise.
// OutEdgeSource feeds those rises to another counter as its clock, so a query on a cascaded
// counter recurses upstream. A change that can move a future rise must call Changed, or
// NextOutRise answers from a stale record.
class I8254::OutEdgeSource : public EdgeSource {
 public:
  OutEdgeSource(I8254* chip, int counter) : chip_(chip), counter_(counter) {}
  std::uint64_t Edges(Nanos from, Nanos to) override {
    return chip_->RisesBetween(counter_, from, to);
  }
  std::optional<Nanos> NthEdgeAfter(Nanos after, std::uint64_t n) override {
    return chip_->NthRiseAfter(counter_, after, n);
  }
  int counter() const { return counter_; }

 private:
  I8254* chip_;
  int counter_;
};

namespace {

// Digits above 9 are not rejected: 0xFFFF gives 15 + 150 + 1500 + 15000 = 16665, which
// EffectiveCount then reduces modulo 10000 to 6665.
std::uint32_t FromBcd(std::uint16_t v) {
  return (v & 0xF) + 10 * ((v >> 4) & 0xF) + 100 * ((v >> 8) & 0xF) + 1000 * ((v >> 12) & 0xF);
}

std::uint16_t ToBcd(std::uint32_t v) {
  v %= 10000;
  return static_cast<std::uint16_t>((v % 10) | ((v / 10 % 10) << 4) | ((v / 100 % 10) << 8) |
                                    ((v / 1000) << 12));
}

}  // namespace

I8254::I8254(Clock& clock) : clock_(clock) {
  // Each source holds a plain pointer to this chip, so the chip must stay at one address; the
  // deleted copy operations ensure that.
  for (int i = 0; i < kCounters; ++i) out_edges_[i] = std::make_unique<OutEdgeSource>(this, i);
  Reset();
}

void I8254::Reset() {
  Changed();
  Nanos now = clock_.Now();
  for (Counter& c : counters_) {
    EdgeSource* source = c.source;
    c = Counter{};
    c.source = source;
    // Starting the timeline at the present keeps edges from before the reset out of the new state.
    c.base = now;
  }
}

// The result lies in 1..modulus, so a loaded n is never 0 and the divisions by it are defined.
std::uint32_t I8254::EffectiveCount(const Counter& c) const {
  std::uint32_t m = Modulus(c);
  std::uint32_t v = c.bcd ? FromBcd(c.cr) % m : c.cr;
  return v == 0 ? m : v;
}

std::uint32_t I8254::BeforeLoad(const Counter& c) const {
  return (EffectiveCount(c) + 1) % Modulus(c);
}

// Only modes 0 and 4 freeze in place. A low gate puts modes 2 and 3 in kGateLow instead, and modes
// 1 and 5 count on regardless.
bool I8254::Suspended(const Counter& c) const { return (c.mode == 0 || c.mode == 4) && !c.gate; }

// Outside kCounting the reading is the held one. The final modulo shows a full count of 65536 as
// 0, as a 16-bit register would.
std::uint32_t I8254::Ce(const Counter& c) const {
  if (c.phase != Phase::kCounting) return c.ce_hold;
  std::uint32_t m = Modulus(c);
  switch (c.mode) {
    case 2: {
      std::uint64_t q = c.p % c.n;
      return static_cast<std::uint32_t>((c.n - q) % m);
    }
    case 3: {
      // Mode 3 counts down by two in each half from the even part of n. For n = 5 the high half
      // reads 4, 2, 0 and the low half 4, 2.
      std::uint64_t q = c.p % c.n;
      std::uint64_t high_phase = (c.n + 1) / 2;
      std::uint64_t start = q < high_phase ? 0 : high_phase;
      return static_cast<std::uint32_t>(((c.n & ~1u) - 2 * (q - start)) % m);
    }
    default:
      // The one-shot modes keep counting past zero and wrap: n = 3 reads 3, 2, 1, 0, then 65535,
      // or 9999 in BCD.
      return static_cast<std::uint32_t>((c.n % m + m - c.p % m) % m);
  }
}

bool I8254::OutOf(const Counter& c) const {
  if (c.phase != Phase::kCounting) return c.out_hold;
  switch (c.mode) {
    case 0:
    case 1:
      return c.p >= c.n;
    case 2:
      return c.p % c.n != c.n - 1;
    case 3:
      return c.p % c.n < (c.n + 1) / 2;
    default:  // 4, 5
      return c.p != c.n;
  }
}

void I8254::Load(Counter& c) const {
  c.n = EffectiveCount(c);
  c.p = 0;
  c.pending = false;
  c.null_count = false;
  c.phase = Phase::kCounting;
}

void I8254::Advance(Counter& c, std::uint64_t k) const {
  if (k == 0) return;
  // The loading edge uses up one of the k edges. It comes before the gate test, so a mode 0 or 4
  // counter with a low gate still loads and then stands at its full count.
  if (c.phase == Phase::kWaitLoad) {
    Load(c);
    --k;
  }
  if (c.phase != Phase::kCounting || Suspended(c) || k == 0) return;
  if (c.pending) {
    // The old period runs out before the new count loads. With n = 5, p = 3 and k = 4, two edges
    // reach the reload and the other two leave p = 2 in the new period.
    std::uint64_t to_reload = c.n - c.p % c.n;
    if (k < to_reload) {
      c.p += k;
      return;
    }
    k -= to_reload;
    Load(c);
  }
  c.p += k;
}

bool I8254::SteadyPeriodic(const Counter& c) const {
  return (c.mode == 2 || c.mode == 3) && c.phase == Phase::kCounting && !c.pending && c.n > 1;
}

std::optional<std::uint64_t> I8254::EdgesToRise(const Counter& c) const {
  switch (c.phase) {
    case Phase::kWaitLoad: {
      // Loads a copy with one edge and adds that edge back: a waiting mode 0 counter with count 3
      // rises after 1 + 3 = 4 edges.
      Counter loaded = c;
      Advance(loaded, 1);
      std::optional<std::uint64_t> r = EdgesToRise(loaded);
      if (!r) return std::nullopt;
      return *r + 1;
    }
    case Phase::kCounting:
      break;
    default:
      return std::nullopt;
  }
  if (Suspended(c)) return std::nullopt;
  switch (c.mode) {
    case 0:
    case 1:
      if (c.p < c.n) return c.n - c.p;
      return std::nullopt;
    case 4:
    case 5:
      // Out is low only at p = n, so the rise comes one edge later: with n = 3 and p = 0, after 4
      // edges.
      if (c.p <= c.n) return c.n + 1 - c.p;
      return std::nullopt;
    default: {  // 2, 3: the out pin rises at every reload
      if (c.n <= 1 && !c.pending) return std::nullopt;
      std::uint64_t r = c.n - c.p % c.n;
      if (c.n <= 1) {
        // A constant pin until the pending count takes over at the reload.
        Counter after = c;
        Advance(after, r);
        // This recurses only once, because the load inside Advance has cleared pending.
        std::optional<std::uint64_t> more = EdgesToRise(after);
        if (!more) return std::nullopt;
        return r + *more;
      }
      return r;
    }
  }
}

I8254::Counter I8254::StateAt(int i, Nanos t) const {
  Counter c = counters_[i];
  if (c.source != nullptr && t > c.base) Advance(c, c.source->Edges(c.base, t));
  return c;
}

std::uint64_t I8254::RisesBetween(int i, Nanos from, Nanos to) const {
  const Counter& now = counters_[i];
  from = std::max(from, now.base);
  if (to <= from || now.source == nullptr) return 0;
  Counter c = StateAt(i, from);
  std::uint64_t k = now.source->Edges(from, to);
  std::uint64_t rises = 0;
  while (k > 0) {
    if (SteadyPeriodic(c)) {
      // Counts the multiples of n passed: with p = 3, n = 5 and k = 12, (3 + 12) / 5 = 3 rises, at
      // p = 5, 10 and 15.
      rises += (c.p % c.n + k) / c.n;
      break;
    }
    std::optional<std::uint64_t> r = EdgesToRise(c);
    if (!r || *r > k) break;
    ++rises;
    Advance(c, *r);
    k -= *r;
  }
  return rises;
}

std::optional<Nanos> I8254::NthRiseAfter(int i, Nanos after, std::uint64_t m) const {
  const Counter& now = counters_[i];
  if (now.source == nullptr || m == 0) return std::nullopt;
  after = std::max(after, now.base);
  Counter c = StateAt(i, after);
  std::uint64_t edges = 0;
  for (;;) {
    std::optional<std::uint64_t> r = EdgesToRise(c);
    if (!r) return std::nullopt;
    // The distance is summed in clock edges and turned into a time once, at the end. With p = 3, n
    // = 5 and m = 3, the first rise takes 2 edges and the other two 5 each, 12 in all.
    edges += *r;
    if (--m == 0) break;
    Advance(c, *r);
    if (SteadyPeriodic(c)) {
      edges += m * c.n;
      break;
    }
  }
  return now.source->NthEdgeAfter(after, edges);
}

bool I8254::Out(int counter, Nanos t) const { return OutOf(StateAt(counter, t)); }

std::uint32_t I8254::Count(int counter, Nanos t) const { return Ce(StateAt(counter, t)); }

std::optional<Nanos> I8254::SteadyRisePeriod(int i, Nanos after) const {
  const Counter& now = counters_[i];
  if (now.source == nullptr) return std::nullopt;
  after = std::max(after, now.base);
  const Counter c = StateAt(i, after);
  if (!SteadyPeriodic(c)) return std::nullopt;
  std::optional<Nanos> edge_period;
  for (int j = 0; j < kCounters; ++j) {
    if (now.source == out_edges_[j].get()) {
      if (j == i) return std::nullopt;
      edge_period = SteadyRisePeriod(j, after);
      break;
    }
  }
  // Out pins of another chip change with that chip's writes: never steady
  // here.
  if (!edge_period && dynamic_cast<const OutEdgeSource*>(now.source) == nullptr) {
    edge_period = now.source->FixedPeriod();
  }
  // Tests for overflow before multiplying. A 100 ns crystal divided by 10 gives 1000 ns, and a
  // second stage dividing by 5 gives 5000 ns.
  if (!edge_period || *edge_period == 0 || *edge_period > UINT64_MAX / c.n) return std::nullopt;
  return *edge_period * c.n;
}

std::optional<Nanos> I8254::NextOutRise(int counter, Nanos after) const {
  SteadyRises& steady = steady_[counter];
  // Generations start at 1 and empty records hold 0, so an unfilled record never matches.
  if (steady.generation == generation_ && after >= steady.from) {
    if (after < steady.first) return steady.first;
    // The + 1 keeps the answer strictly after `after`: with first 1000, period 500 and after 1500,
    // k is 2 and the rise is at 2000.
    const std::uint64_t k = (after - steady.first) / steady.period + 1;
    // first + k * period, unless it passes the end of time (one division,
    // not two: this runs for every pacer tick).
    std::uint64_t offset = 0;
    Nanos rise = 0;
    if (!__builtin_mul_overflow(k, steady.period, &offset) &&
        !__builtin_add_overflow(steady.first, offset, &rise)) {
      return rise;
    }
  }
  std::optional<Nanos> rise = NthRiseAfter(counter, after, 1);
  if (!rise) return rise;
  if (std::optional<Nanos> period = SteadyRisePeriod(counter, after)) {
    steady = SteadyRises{generation_, after, *rise, *period};
  }
  return rise;
}

void I8254::Sync(int i, Nanos now, std::array<bool, kCounters>& done) {
  if (done[i]) return;
  // Marked before the recursion, so counters that clock each other in a ring cannot recurse
  // forever here.
  done[i] = true;
  // Counters clocked by this one's out pin first: they read its timeline.
  for (int j = 0; j < kCounters; ++j) {
    // Moving this counter's base first would lose edges, since RisesBetween ignores rises before
    // the base and the downstream counter has yet to count them.
    if (counters_[j].source == out_edges_[i].get()) Sync(j, now, done);
  }
  Counter& c = counters_[i];
  if (now <= c.base) return;
  Counter moved = StateAt(i, now);
  c = moved;
  c.base = now;
}

void I8254::SyncAll(Nanos now) {
  std::array<bool, kCounters> done{};
  for (int i = 0; i < kCounters; ++i) Sync(i, now, done);
}

void I8254::SetClockSource(int counter, EdgeSource* source) {
  // Edges up to now are counted from the old source, later ones from the new.
  SyncAll(clock_.Now());
  Changed();
  counters_[counter].source = source;
}

void I8254::SetGate(int counter, bool level) {
  SyncAll(clock_.Now());
  Counter& c = counters_[counter];
  // An unchanged level is no edge: it neither triggers nor reloads, and the steady-rate records
  // survive.
  if (c.gate == level) return;
  Changed();
  bool counting = c.phase == Phase::kCounting || c.phase == Phase::kWaitLoad;
  if (!level) {
    if ((c.mode == 2 || c.mode == 3) && counting) {
      // The reading must be taken before the phase changes, because Ce computes a live count only
      // in kCounting.
      c.ce_hold = Ce(c);
      c.out_hold = true;
      c.phase = Phase::kGateLow;
    }
    c.gate = false;
    return;
  }
  c.gate = true;
  switch (c.mode) {
    case 1:
    case 5:
      if (c.phase != Phase::kIdle) {
        // Out keeps its level until the load (mode 1 goes low there).
        c.out_hold = OutOf(c);
        c.ce_hold = Ce(c);
        c.phase = Phase::kWaitLoad;
      }
      break;
    case 2:
    case 3:
      if (c.phase == Phase::kGateLow) c.phase = Phase::kWaitLoad;
      break;
    default:
      break;
  }
}

std::uint16_t I8254::Encode(const Counter& c, std::uint32_t value) const {
  return c.bcd ? ToBcd(value) : static_cast<std::uint16_t>(value);
}

void I8254::LatchCount(Counter& c) {
  if (c.count_latched) return;  // a second latch before the read is ignored
  c.ol = Encode(c, Ce(c));
  c.count_latched = true;
}

void I8254::WriteCount(Counter& c, std::uint8_t value) {
  bool complete = true;
  switch (c.rw) {
    case 1:
      c.cr = value;
      break;
    case 2:
      c.cr = static_cast<std::uint16_t>(value << 8);
      break;
    default:
      if (!c.write_msb_next) {
        // The low byte waits outside CR, so a load between the two writes still takes the old,
        // whole count.
        c.cr_low = value;
        c.write_msb_next = true;
        complete = false;
        if (c.mode == 0 && c.phase != Phase::kIdle) {
          // Mode 0: the first byte of a new count stops the count.
          c.ce_hold = Ce(c);
          c.out_hold = false;
          c.phase = Phase::kIdle;
        }
      } else {
        c.cr = static_cast<std::uint16_t>(c.cr_low | (value << 8));
        c.write_msb_next = false;
      }
      break;
  }
  if (!complete) return;
  c.null_count = true;
  switch (c.mode) {
    case 0:
      c.ce_hold = BeforeLoad(c);
      c.out_hold = false;
      c.phase = Phase::kWaitLoad;
      break;
    case 1:
    case 5:
      // Before the first trigger the new count replaces the waiting one; a
      // counter already triggered takes it at the next trigger.
      if (c.phase == Phase::kIdle || c.phase == Phase::kWaitTrigger) {
        c.ce_hold = BeforeLoad(c);
        c.out_hold = true;
        c.phase = Phase::kWaitTrigger;
      }
      break;
    case 2:
    case 3:
      if (c.phase == Phase::kIdle) {
        c.ce_hold = BeforeLoad(c);
        c.out_hold = true;
        // With the gate low the count waits until SetGate sees a rising edge and lets it load.
        c.phase = c.gate ? Phase::kWaitLoad : Phase::kGateLow;
      } else if (c.phase == Phase::kCounting) {
        c.pending = true;
      }
      break;
    case 4:
      c.ce_hold = BeforeLoad(c);
      c.out_hold = true;
      c.phase = Phase::kWaitLoad;
      break;
    default:
      break;
  }
}

void I8254::Write(std::uint16_t offset, std::uint8_t value) {
  if (offset > kControlOffset) return;
  // Past edges must be applied under the old programming before any register changes.
  SyncAll(clock_.Now());
  Changed();
  if (offset < kControlOffset) {
    WriteCount(counters_[offset], value);
    return;
  }
  int select = value >> 6;
  if (select == 3) {  // read-back
    for (int i = 0; i < kCounters; ++i) {
      // Bit i + 1 selects counter i: 0xC2 latches both count and status of counter 0.
      if ((value & (2 << i)) == 0) continue;
      Counter& c = counters_[i];
      if ((value & 0x20) == 0) LatchCount(c);
      if ((value & 0x10) == 0 && !c.status_latched) {
        c.status = static_cast<std::uint8_t>((OutOf(c) ? 0x80 : 0) | (c.null_count ? 0x40 : 0) |
                                             (c.rw << 4) | (c.mode << 1) | (c.bcd ? 1 : 0));
        c.status_latched = true;
      }
    }
    return;
  }
  Counter& c = counters_[select];
  int rw = (value >> 4) & 3;
  if (rw == 0) {
    LatchCount(c);
    return;
  }
  // Read under the old mode and number base, so it must precede the new settings.
  c.ce_hold = Ce(c);
  c.rw = rw;
  c.mode = (value >> 1) & 7;
  if (c.mode > 5) c.mode -= 4;
  c.bcd = (value & 1) != 0;
  c.null_count = true;
  c.count_latched = false;
  c.status_latched = false;
  c.write_msb_next = false;
  c.read_msb_next = false;
  c.pending = false;
  c.phase = Phase::kIdle;
  c.out_hold = c.mode != 0;
}

std::uint8_t I8254::Read(std::uint16_t offset) {
  if (offset >= kControlOffset) return 0xFF;
  SyncAll(clock_.Now());
  Counter& c = counters_[offset];
  // A latched status goes out ahead of any count and leaves the byte flip-flop alone.
  if (c.status_latched) {
    c.status_latched = false;
    return c.status;
  }
  std::uint16_t value;
  bool latched = c.count_latched;
  // Without a latch each byte read takes the live count of its own moment, so the two halves can
  // come from different counts.
  value = latched ? c.ol : Encode(c, Ce(c));
  std::uint8_t byte;
  switch (c.rw) {
    case 1:
      byte = static_cast<std::uint8_t>(value);
      c.count_latched = false;
      break;
    case 2:
      byte = static_cast<std::uint8_t>(value >> 8);
      c.count_latched = false;
      break;
    default:
      if (!c.read_msb_next) {
        byte = static_cast<std::uint8_t>(value);
        c.read_msb_next = true;
      } else {
        byte = static_cast<std::uint8_t>(value >> 8);
        c.read_msb_next = false;
        // The latch is released only after the second byte: a latched 0x1234 returns 0x34, then
        // 0x12.
        c.count_latched = false;
      }
      break;
  }
  return byte;
}

}  // namespace sim
