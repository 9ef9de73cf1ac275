// The 8254 model against the datasheet, in stepped virtual time: a 1 MHz
// clock gives a rising edge at every whole microsecond, and every count is
// written half-way between two edges.
#include "sim/chips/i8254.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_signals.h"

namespace sim {
namespace {

constexpr Nanos kUs = kMicrosecond;

class I8254Test : public ::testing::Test {
 protected:
  I8254Test() : chip_(clock_), mhz_(1e6) {
    for (int i = 0; i < 3; ++i) chip_.SetClockSource(i, &mhz_);
  }
  void At(Nanos t) { clock_.AdvanceTo(t); }
  // Control word for counter n, LSB then MSB, given mode.
  void Program(int counter, int mode, std::uint16_t count, bool bcd = false) {
    chip_.Write(3, static_cast<std::uint8_t>((counter << 6) | 0x30 | (mode << 1) | (bcd ? 1 : 0)));
    chip_.Write(counter, count & 0xFF);
    chip_.Write(counter, count >> 8);
  }
  std::uint16_t ReadLatched(int counter) {
    chip_.Write(3, static_cast<std::uint8_t>(counter << 6));
    std::uint16_t low = chip_.Read(counter);
    return static_cast<std::uint16_t>(low | (chip_.Read(counter) << 8));
  }

  Clock clock_;
  I8254 chip_;
  FixedClock mhz_;
};

// Out pin over time for each mode: count written at 0.5 us (loaded by the
// edge at 1 us); modes 1 and 5 are triggered by a gate rising edge at 2.5 us.
TEST_F(I8254Test, OutPinOfEachModeFollowsTheDatasheet) {
  struct Sample {
    Nanos t;
    bool out;
  };
  struct Case {
    int mode;
    std::uint16_t count;
    std::vector<Sample> samples;
  };
  const std::vector<Case> cases = {
      // Mode 0: low, high N+1 clocks after the write (edge 6), stays high.
      {0, 5, {{500, false}, {5999, false}, {6000, true}, {100000, true}}},
      // Mode 1: trigger at 2.5, load at 3 (out low), high N clocks later.
      {1,
       3,
       {{500, true}, {2999, true}, {3000, false}, {5999, false}, {6000, true}, {50000, true}}},
      // Mode 2: low for one clock at p = N-1 (4, 8, ...), high again at the reload.
      {2, 4, {{500, true}, {3999, true}, {4000, false}, {5000, true}, {8000, false}, {9000, true}}},
      // Mode 3, even: high 2, low 2 from the load at 1.
      {3,
       4,
       {{1000, true}, {2999, true}, {3000, false}, {4999, false}, {5000, true}, {7000, false}}},
      // Mode 3, odd: high 3, low 2.
      {3,
       5,
       {{1000, true}, {3999, true}, {4000, false}, {5999, false}, {6000, true}, {9000, false}}},
      // Mode 4: one low clock N+1 clocks after the write, then high for good.
      {4, 3, {{500, true}, {3999, true}, {4000, false}, {5000, true}, {70000, true}}},
      // Mode 5: one low clock N+1 clocks after the trigger's load.
      {5, 3, {{500, true}, {5999, true}, {6000, false}, {7000, true}, {70000, true}}},
  };
  for (const Case& c : cases) {
    Clock clock;
    I8254 chip(clock);
    FixedClock mhz(1e6);
    chip.SetClockSource(0, &mhz);
    bool triggered = c.mode == 1 || c.mode == 5;
    if (triggered) chip.SetGate(0, false);
    clock.AdvanceTo(500);
    chip.Write(3, static_cast<std::uint8_t>(0x30 | (c.mode << 1)));
    chip.Write(0, c.count & 0xFF);
    chip.Write(0, c.count >> 8);
    bool gated = false;
    for (const Sample& s : c.samples) {
      if (triggered && !gated && s.t >= 2500) {
        clock.AdvanceTo(2500);
        chip.SetGate(0, true);
        gated = true;
      }
      clock.AdvanceTo(s.t);
      EXPECT_EQ(chip.Out(0), s.out) << "mode " << c.mode << " N " << c.count << " t " << s.t;
    }
  }
}

TEST_F(I8254Test, NextOutRiseGivesTheEdgesThatMatter) {
  At(500);
  Program(0, 2, 4);  // rises at 5, 9, 13 us
  Program(1, 0, 5);  // rises once at 6 us
  Program(2, 3, 6);  // load at 1: high 1-3, low 4-6, rise at 7, 13
  EXPECT_EQ(chip_.NextOutRise(0, 500), std::optional<Nanos>(5 * kUs));
  EXPECT_EQ(chip_.NextOutRise(0, 5 * kUs), std::optional<Nanos>(9 * kUs));
  EXPECT_EQ(chip_.NextOutRise(1, 500), std::optional<Nanos>(6 * kUs));
  EXPECT_EQ(chip_.NextOutRise(1, 6 * kUs), std::nullopt);
  EXPECT_EQ(chip_.NextOutRise(2, 500), std::optional<Nanos>(7 * kUs));
  EXPECT_EQ(chip_.NextOutRise(2, 7 * kUs), std::optional<Nanos>(13 * kUs));
  // Far ahead, without stepping through the edges.
  EXPECT_EQ(chip_.NextOutRise(0, 1 * kSecond), std::optional<Nanos>(kSecond + 1 * kUs));
}

TEST_F(I8254Test, CountsDownAndReadsLiveOrLatched) {
  At(500);
  Program(0, 2, 1000);
  At(11 * kUs);  // loaded at 1, ten more edges
  EXPECT_EQ(chip_.Count(0, clock_.Now()), 990u);
  // Latch now, read later: the latched value stays.
  chip_.Write(3, 0x00);
  At(50 * kUs);
  chip_.Write(3, 0x00);  // a second latch before the read is ignored
  EXPECT_EQ(chip_.Read(0), 990 & 0xFF);
  At(60 * kUs);
  EXPECT_EQ(chip_.Read(0), 990 >> 8);
  // Unlatched: the live count, LSB then MSB by the flip-flop.
  At(100 * kUs);
  EXPECT_EQ(chip_.Read(0), 901 & 0xFF);
  EXPECT_EQ(chip_.Read(0), 901 >> 8);
  // Mode 2 reloads: after the period the count starts again from N.
  At(1001 * kUs);
  EXPECT_EQ(ReadLatched(0), 1000);
  At(1002 * kUs);
  EXPECT_EQ(ReadLatched(0), 999);
}

TEST_F(I8254Test, ReadBackLatchesStatusAndCountOfACountingCounter) {
  At(500);
  Program(1, 3, 100);
  chip_.Write(3, 0xC4);                          // read-back: count and status of counter 1
  EXPECT_EQ(chip_.Read(1), 0x40 | 0x80 | 0x36);  // null count: not loaded yet; out high
  EXPECT_EQ(chip_.Read(1), 101);                 // not loaded: one above the count
  EXPECT_EQ(chip_.Read(1), 0);
  At(30 * kUs);  // loaded at 1, 29 edges: mode 3 counts by two
  chip_.Write(3, 0xC4);
  EXPECT_EQ(chip_.Read(1), 0x80 | 0x36);  // loaded, out high (first half)
  EXPECT_EQ(chip_.Read(1), 100 - 2 * 29);
  EXPECT_EQ(chip_.Read(1), 0);
  At(60 * kUs);          // second half: out low
  chip_.Write(3, 0xE4);  // status only
  EXPECT_EQ(chip_.Read(1), 0x36);
  EXPECT_NE(chip_.Read(1), 0x36);  // next read is the live count again
}

// From the write of a count to the edge that loads it a counter reads one
// above the count (modulo 65536, or 10000 in BCD), whatever it held before;
// the loading edge then gives the count itself. Each counter has counted
// before (mode 0 from 500, 50 edges after the load: it holds 450) and is
// reprogrammed half-way between two edges.
TEST_F(I8254Test, ACountReadsOneAboveItselfUntilTheEdgeThatLoadsIt) {
  struct Case {
    const char* what;
    int mode;
    std::uint16_t count;
    bool bcd;
    std::uint16_t before_load;  // as read, BCD-coded in BCD mode
    std::uint16_t loaded;
  };
  const Case cases[] = {
      {"event counting start", 0, 0xFFFF, false, 0x0000, 0xFFFF},
      {"count 0 is 65536", 0, 0x0000, false, 0x0001, 0x0000},
      {"mode 0, 100", 0, 100, false, 101, 100},
      {"BCD 9999", 0, 0x9999, true, 0x0000, 0x9999},
      {"BCD 100", 0, 0x0100, true, 0x0101, 0x0100},
      {"rate generator", 2, 1000, false, 1001, 1000},
      {"square wave", 3, 100, false, 101, 100},
      {"software strobe", 4, 5, false, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clock clock;
    I8254 chip(clock);
    FixedClock mhz(1e6);
    chip.SetClockSource(0, &mhz);
    auto read_latched = [&] {
      chip.Write(3, 0x00);
      std::uint16_t low = chip.Read(0);
      return static_cast<std::uint16_t>(low | (chip.Read(0) << 8));
    };
    clock.AdvanceTo(500);
    chip.Write(3, 0x30);
    chip.Write(0, 500 & 0xFF);
    chip.Write(0, 500 >> 8);
    clock.AdvanceTo(51 * kUs + 500);  // loaded at 1, 50 more edges
    ASSERT_EQ(read_latched(), 450);

    chip.Write(3, static_cast<std::uint8_t>(0x30 | (c.mode << 1) | (c.bcd ? 1 : 0)));
    chip.Write(0, c.count & 0xFF);
    chip.Write(0, c.count >> 8);
    EXPECT_EQ(read_latched(), c.before_load);
    clock.AdvanceTo(52 * kUs - 1);
    EXPECT_EQ(read_latched(), c.before_load);
    clock.AdvanceTo(52 * kUs);  // the loading edge
    EXPECT_EQ(read_latched(), c.loaded);
  }

  // Mode 5 waits for its trigger, reading one above the count until the
  // first edge after the trigger loads it.
  At(500);
  chip_.SetGate(2, false);
  Program(2, 5, 3);
  At(40 * kUs + 500);
  EXPECT_EQ(ReadLatched(2), 4);
  chip_.SetGate(2, true);
  EXPECT_EQ(ReadLatched(2), 4);
  At(41 * kUs);
  EXPECT_EQ(ReadLatched(2), 3);
}

// Counting input edges in mode 0 from a count of 0xFFFF: with the reading
// before the load, (0xFFFF + 1 - reading) mod 65536 is the number of edges
// since the count was written for every number of edges, the first (the
// loading edge) included; the out pin still rises after 65536 edges (N + 1
// edges after a count of N = 65535).
TEST_F(I8254Test, EveryEdgeAfterTheWriteLowersTheReadingByOne) {
  testing::PeriodicPulses pulses(10 * kUs, 10 * kUs);  // edge k at 10 k us
  PulseEdges edges(&pulses);
  chip_.SetClockSource(0, &edges);
  // An earlier count the counter stopped in the middle of.
  Program(0, 0, 1234);
  At(1000 * kUs + 5 * kUs);
  ASSERT_EQ(ReadLatched(0), 1234 - 99);

  Program(0, 0, 0xFFFF);
  const Nanos written = clock_.Now();  // edges after the write: 1010, 1020, ... us
  struct Case {
    std::uint64_t edges;
    std::uint16_t reading;
    bool out;
  };
  const Case cases[] = {{0, 0x0000, false},    {1, 0xFFFF, false},    {2, 0xFFFE, false},
                        {3, 0xFFFD, false},    {100, 0xFF9C, false},  {65535, 0x0001, false},
                        {65536, 0x0000, true}, {65537, 0xFFFF, true}, {70000, 0xEE90, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edges);
    At(written + c.edges * 10 * kUs);  // half-way after edge `edges`
    const std::uint16_t reading = ReadLatched(0);
    EXPECT_EQ(reading, c.reading);
    EXPECT_EQ((0x10000u - reading) & 0xFFFFu, c.edges % 65536);
    EXPECT_EQ(chip_.Out(0), c.out);
  }
}

TEST_F(I8254Test, BcdCountingAndAccessFormats) {
  At(500);
  Program(0, 0, 0x0100, /*bcd=*/true);  // 100 decimal
  At(11 * kUs);
  EXPECT_EQ(ReadLatched(0), 0x0090);
  At(101 * kUs - 1);
  EXPECT_FALSE(chip_.Out(0));
  At(101 * kUs);  // N + 1 edges after the write
  EXPECT_TRUE(chip_.Out(0));
  At(102 * kUs);
  EXPECT_EQ(ReadLatched(0), 0x9999);  // wrapped in decimal
  // BCD count 0 is 10000.
  Program(2, 0, 0x0000, true);
  At(102 * kUs + 500 + 10000 * kUs);
  EXPECT_FALSE(chip_.Out(2));
  At(103 * kUs + 10000 * kUs);
  EXPECT_TRUE(chip_.Out(2));

  // LSB only and MSB only: one byte per count and per read. Written on an
  // edge: the next edge loads, the out pin rises N edges after that.
  chip_.Write(3, 0x54);  // counter 1, LSB only, mode 2
  chip_.Write(1, 0x20);
  EXPECT_EQ(chip_.NextOutRise(1, clock_.Now()), std::optional<Nanos>(clock_.Now() + 33 * kUs));
  chip_.Write(3, 0x64);  // counter 1, MSB only, mode 2
  chip_.Write(1, 0x01);  // 256
  Nanos t0 = clock_.Now();
  At(t0 + 500 + 1 * kUs + 16 * kUs);  // loaded, 16 edges: 240 = 0x00F0
  chip_.Write(3, 0x40);
  EXPECT_EQ(chip_.Read(1), 0x00);  // MSB of the latched 0x00F0
  At(clock_.Now() + 200 * kUs);
  EXPECT_EQ(chip_.Read(1), 0x00);  // MSB live: 240 - 200 = 40 -> 0
}

TEST_F(I8254Test, GateControlsCountingByMode) {
  // Mode 0: a low gate suspends the count.
  At(500);
  Program(0, 0, 10);
  At(3 * kUs);  // loaded at 1, 2 decrements: 8
  chip_.SetGate(0, false);
  At(50 * kUs);
  EXPECT_EQ(chip_.Count(0, clock_.Now()), 8u);
  EXPECT_FALSE(chip_.Out(0));
  chip_.SetGate(0, true);
  EXPECT_EQ(chip_.NextOutRise(0, clock_.Now()), std::optional<Nanos>(58 * kUs));

  // Mode 2: gate low forces out high and stops; gate high reloads.
  Program(1, 2, 4);  // written at 50 us, loaded at 51, low at 54
  At(54 * kUs);
  EXPECT_FALSE(chip_.Out(1));
  chip_.SetGate(1, false);
  EXPECT_TRUE(chip_.Out(1));
  At(80 * kUs + 500);
  EXPECT_EQ(chip_.NextOutRise(1, clock_.Now()), std::nullopt);
  chip_.SetGate(1, true);  // reload at 81, low at 84, rise at 85
  EXPECT_EQ(chip_.NextOutRise(1, clock_.Now()), std::optional<Nanos>(85 * kUs));

  // Mode 0: the first byte of a new count stops the count.
  At(100 * kUs + 500);
  Program(2, 0, 100);
  At(110 * kUs + 500);
  chip_.Write(2, 0x05);
  At(200 * kUs);
  EXPECT_EQ(chip_.Count(2, clock_.Now()), 91u);
  EXPECT_EQ(chip_.NextOutRise(2, clock_.Now()), std::nullopt);
  chip_.Write(2, 0x00);  // count 5: loaded at 201, high at 206
  EXPECT_EQ(chip_.NextOutRise(2, clock_.Now()), std::optional<Nanos>(206 * kUs));
}

TEST_F(I8254Test, NewCountInMode2TakesEffectAtTheNextReload) {
  At(500);
  Program(0, 2, 10);  // rises at 11, 21, ...
  At(15 * kUs);
  chip_.Write(0, 4);
  chip_.Write(0, 0);
  // Current period ends at 21; then periods of 4: 25, 29.
  EXPECT_EQ(chip_.NextOutRise(0, clock_.Now()), std::optional<Nanos>(21 * kUs));
  EXPECT_EQ(chip_.NextOutRise(0, 21 * kUs), std::optional<Nanos>(25 * kUs));
  EXPECT_EQ(chip_.NextOutRise(0, 25 * kUs), std::optional<Nanos>(29 * kUs));
}

// The pacer: counter 1 divides the crystal, counter 2 divides counter 1's
// out pin; both in mode 2. Edges are computed, never stepped.
TEST_F(I8254Test, CascadedCountersDivideTheClock) {
  FixedClock ten_mhz(10e6);
  chip_.SetClockSource(1, &ten_mhz);
  chip_.SetClockSource(2, &chip_.OutEdges(1));
  At(50);
  chip_.Write(3, 0xB4);
  chip_.Write(3, 0x74);
  chip_.Write(2, 2);  // d2 = 2
  chip_.Write(2, 0);
  chip_.Write(1, 50);  // d1 = 50: 10 MHz / 100 = 100 kHz
  chip_.Write(1, 0);
  std::optional<Nanos> first = chip_.NextOutRise(2, clock_.Now());
  ASSERT_TRUE(first.has_value());
  std::optional<Nanos> second = chip_.NextOutRise(2, *first);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second - *first, 10 * kUs);
  std::optional<Nanos> later = chip_.NextOutRise(2, *first + kSecond - 1);
  EXPECT_EQ(later, std::optional<Nanos>(*first + kSecond));
  EXPECT_EQ(chip_.OutEdges(2).Edges(*first, *first + kSecond), 100000u);
  // Reprogramming the first stage mid-way keeps the second stage's phase.
  At(*first + 5 * kUs + 30);
  chip_.Write(3, 0x74);
  chip_.Write(1, 100);
  chip_.Write(1, 0);
  std::optional<Nanos> next = chip_.NextOutRise(2, clock_.Now());
  ASSERT_TRUE(next.has_value());
  EXPECT_GT(*next, clock_.Now());
  std::optional<Nanos> after = chip_.NextOutRise(2, *next);
  EXPECT_EQ(*after - *next, 20 * kUs);
}

// NextOutRise answers a steady pacer from the rate it found; every answer
// must be the one the cascade gives when walked edge by edge
// (OutEdges().NthEdgeAfter), also across the changes that end a steady
// rate: a new count in either stage, a gate held low and released, a mode 3
// stage with an odd count, a new clock source.
TEST_F(I8254Test, SteadyRateAnswersMatchTheWalkedCascade) {
  FixedClock ten_mhz(10e6);
  FixedClock one_mhz(1e6);
  chip_.SetClockSource(1, &ten_mhz);
  chip_.SetClockSource(2, &chip_.OutEdges(1));
  At(50);
  chip_.Write(3, 0xB4);  // counter 2, mode 2
  chip_.Write(2, 3);
  chip_.Write(2, 0);
  chip_.Write(3, 0x74);  // counter 1, mode 2
  chip_.Write(1, 7);
  chip_.Write(1, 0);
  const auto check_from = [&](const char* step) {
    SCOPED_TRACE(step);
    Nanos t = clock_.Now();
    for (int i = 0; i < 40; ++i) {
      const std::optional<Nanos> walked = chip_.OutEdges(2).NthEdgeAfter(t, 1);
      ASSERT_EQ(chip_.NextOutRise(2, t), walked) << "after " << t;
      if (!walked) return;
      // The next question at the edge itself, just before it or well after.
      t = i % 3 == 0   ? *walked
          : i % 3 == 1 ? *walked - 1
                       : *walked + 300 * static_cast<Nanos>(i + 1);
    }
  };
  check_from("steady from the start");
  At(clock_.Now() + 37 * kUs + 13);
  chip_.Write(1, 9);  // counter 1: a new count, used at its next reload
  chip_.Write(1, 0);
  check_from("new first-stage count");
  At(clock_.Now() + 11 * kUs);
  chip_.Write(3, 0xB6);  // counter 2, mode 3, odd count
  chip_.Write(2, 5);
  chip_.Write(2, 0);
  check_from("second stage in mode 3");
  At(clock_.Now() + 5 * kUs + 1);
  chip_.SetGate(2, false);
  EXPECT_EQ(chip_.NextOutRise(2, clock_.Now()), std::nullopt);
  At(clock_.Now() + 20 * kUs);
  chip_.SetGate(2, true);
  check_from("gate released");
  At(clock_.Now() + 3 * kUs);
  chip_.SetClockSource(1, &one_mhz);
  check_from("slower crystal");
}

TEST_F(I8254Test, ExternalPulsesClockACounter) {
  testing::PeriodicPulses pulses(3 * kUs, 7 * kUs);  // 3, 10, 17, ...
  PulseEdges edges(&pulses);
  chip_.SetClockSource(0, &edges);
  Program(0, 0, 0xFFFF);
  At(3 * kUs + 7 * kUs * 100);  // 101 pulses: the first loads, 100 count
  EXPECT_EQ(ReadLatched(0), 0xFFFF - 100);
  EXPECT_EQ(edges.NthEdgeAfter(0, 1), std::optional<Nanos>(3 * kUs));
  EXPECT_EQ(edges.NthEdgeAfter(3 * kUs, 1000), std::optional<Nanos>(3 * kUs + 7000 * kUs));
  testing::PeriodicPulses few(1 * kUs, 1 * kUs, 5);
  PulseEdges few_edges(&few);
  EXPECT_EQ(few_edges.NthEdgeAfter(0, 5), std::optional<Nanos>(5 * kUs));
  EXPECT_EQ(few_edges.NthEdgeAfter(0, 6), std::nullopt);
}

}  // namespace
}  // namespace sim
