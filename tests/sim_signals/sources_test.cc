#include <gtest/gtest.h>

#include <cmath>

#include "fake_card.h"
#include "sim/signals/loopback.h"
#include "sim/signals/noise.h"
#include "sim/signals/sum.h"
#include "sim/signals/waveforms.h"

namespace sim {
namespace {

struct WaveCase {
  const char* what;
  Nanos t;
  double volts;
};

TEST(WaveformTest, SineFollowsAmplitudeFrequencyOffsetAndPhase) {
  // 2 V amplitude, 50 Hz (20 ms period), 1 V offset, starting 90 degrees into its cycle.
  SineSignal sine(2.0, 50.0, 1.0, 90.0);
  const WaveCase cases[] = {
      {"start: phase 90", 0, 3.0},
      {"quarter period: phase 180", 5 * kMillisecond, 1.0},
      {"half period: phase 270", 10 * kMillisecond, -1.0},
      {"full period", 20 * kMillisecond, 3.0},
      {"one hour later, same phase", 3600 * kSecond + 5 * kMillisecond, 1.0},
      {"45 degrees on", 2500 * kMicrosecond, 1.0 + 2.0 * std::sqrt(0.5)},
  };
  for (const WaveCase& c : cases) EXPECT_NEAR(sine.Volts(c.t), c.volts, 1e-9) << c.what;
}

TEST(WaveformTest, SquareAndRampFollowTheirCycle) {
  // 1 kHz square, 25% duty, around 0.5 V.
  SquareSignal square(2.0, 1000.0, 0.5, 0.25);
  EXPECT_DOUBLE_EQ(square.Volts(0), 2.5);
  EXPECT_DOUBLE_EQ(square.Volts(249 * kMicrosecond), 2.5);
  EXPECT_DOUBLE_EQ(square.Volts(250 * kMicrosecond), -1.5);
  EXPECT_DOUBLE_EQ(square.Volts(999 * kMicrosecond), -1.5);
  EXPECT_DOUBLE_EQ(square.Volts(1000 * kMicrosecond), 2.5);

  // 0 to 5 V in 1 s, then back to 0.
  RampSignal ramp(0.0, 5.0, 1.0);
  EXPECT_NEAR(ramp.Volts(0), 0.0, 1e-12);
  EXPECT_NEAR(ramp.Volts(kSecond / 2), 2.5, 1e-9);
  EXPECT_NEAR(ramp.Volts(kSecond - kMillisecond), 4.995, 1e-9);
  EXPECT_NEAR(ramp.Volts(kSecond), 0.0, 1e-9);
  // Half a cycle of phase starts the ramp in the middle.
  RampSignal shifted(0.0, 5.0, 1.0, 180.0);
  EXPECT_NEAR(shifted.Volts(0), 2.5, 1e-9);
}

// Read at its own rate, whatever the phase and however late, each reading is
// one step above the last, and the count starts again after the last level.
TEST(WaveformTest, StaircaseStepsOncePerPeriodAtAnyPhase) {
  StaircaseSignal stairs(-1.0, 0.25, 100000.0, 8);  // 10 us per level
  EXPECT_EQ(stairs.period(), 10 * kMicrosecond);
  for (Nanos phase : {Nanos{0}, Nanos{1}, Nanos{4999}, Nanos{9999}}) {
    const Nanos t0 = 3600 * kSecond + phase;
    const double first = stairs.Volts(t0);
    const int k0 = static_cast<int>(std::lround((first + 1.0) / 0.25));
    for (int k = 0; k < 20; ++k) {
      ASSERT_DOUBLE_EQ(stairs.Volts(t0 + k * stairs.period()), -1.0 + 0.25 * ((k0 + k) % 8))
          << phase << " " << k;
    }
  }
  EXPECT_DOUBLE_EQ(stairs.Volts(0), -1.0);
  EXPECT_DOUBLE_EQ(stairs.Volts(79 * kMicrosecond), 0.75);
  EXPECT_DOUBLE_EQ(stairs.Volts(80 * kMicrosecond), -1.0);
}

TEST(WaveformTest, CycleFractionKeepsPrecisionAtLargeTimes) {
  // 1 MHz after ten days of machine time: still exactly a quarter cycle 250 ns on.
  const Nanos ten_days = 864000 * kSecond;
  EXPECT_NEAR(CycleFraction(ten_days + 250, 1e6, 0.0), 0.25, 1e-9);
  EXPECT_GE(CycleFraction(ten_days, 7.0, -360.0), 0.0);
  EXPECT_LT(CycleFraction(ten_days, 7.0, 359.999999999), 1.0);
}

// A waveform keeps the whole-seconds part of its phase from one reading to the
// next: whatever order the readings come in (two cards sampling one source
// at their own nominal times go back and forth, across second boundaries
// too), each must be exactly what the formula gives for its time alone.
TEST(WaveformTest, KeptWholeSecondsGiveTheFormulasValueForEveryReading) {
  const Nanos ten_days = 864000 * kSecond;
  const Nanos times[] = {0,
                         kSecond - 1,
                         kSecond,
                         kSecond - 1,
                         3 * kSecond + 7,
                         2 * kSecond + 999999999,
                         ten_days + 250,
                         5,
                         ten_days + kSecond,
                         UINT64_MAX};
  struct Wave {
    double frequency_hz;
    double phase_deg;
  };
  for (const Wave w : {Wave{1000.0, 0.0}, Wave{7.3, -90.0}, Wave{1e6, 359.5}}) {
    CycleTracker tracker(w.frequency_hz, w.phase_deg);
    for (const Nanos t : times) {
      // Bit for bit, not nearly: virtual-time runs must not change.
      EXPECT_EQ(tracker.Fraction(t), CycleFraction(t, w.frequency_hz, w.phase_deg))
          << "f=" << w.frequency_hz << " t=" << t;
    }
  }
}

TEST(NoiseTest, IsDeterministicPerSeedAndTimeAndHasItsDeviation) {
  NoiseSignal a(0.5, 42, 1.0);
  NoiseSignal same(0.5, 42, 1.0);
  NoiseSignal other(0.5, 43, 1.0);
  int differing = 0;
  for (Nanos t = 0; t < 100 * kMicrosecond; t += kMicrosecond) {
    EXPECT_EQ(a.Volts(t), same.Volts(t));
    if (a.Volts(t) != other.Volts(t)) ++differing;
  }
  EXPECT_EQ(differing, 100);
  // Read order does not matter: a value depends on its time only.
  const double later = a.Volts(5 * kSecond);
  (void)a.Volts(kSecond);
  EXPECT_EQ(a.Volts(5 * kSecond), later);

  // Over many samples the mean is the offset and the deviation the rms (fixed seed: the same
  // numbers every run).
  double sum = 0.0, sum_sq = 0.0;
  constexpr int kSamples = 20000;
  for (int i = 0; i < kSamples; ++i) {
    const double v = a.Volts(static_cast<Nanos>(i) * 10 * kMicrosecond);
    sum += v;
    sum_sq += v * v;
  }
  const double mean = sum / kSamples;
  const double deviation = std::sqrt(sum_sq / kSamples - mean * mean);
  EXPECT_NEAR(mean, 1.0, 0.02);
  EXPECT_NEAR(deviation, 0.5, 0.02);
}

TEST(SumTest, AddsItsTermsAndSkipsMissingOnes) {
  DcSignal dc(1.5);
  SineSignal sine(1.0, 1.0, 0.0, 90.0);
  SumSignal sum({&dc, nullptr, &sine});
  EXPECT_DOUBLE_EQ(sum.Volts(0), 2.5);
  dc.set_volts(-1.0);
  EXPECT_NEAR(sum.Volts(kSecond / 2), -2.0, 1e-12);
}

TEST(LoopbackTest, InputsFollowTheSourceCardsOutputs) {
  testing::FakeCard source;
  AnalogOutputLoopback analog(source, 1);
  DigitalOutputLoopback digital(source, 2);
  EXPECT_EQ(analog.Volts(0), 0.0);
  EXPECT_EQ(digital.Level(0), 0xFF) << "an undriven port floats high";
  source.set_analog_output(1, 4.25);
  source.set_analog_output(0, -3.0);
  source.set_digital_output(2, 0x5A);
  EXPECT_EQ(analog.Volts(kSecond), 4.25);
  EXPECT_EQ(digital.Level(kSecond), 0x5A);
}

}  // namespace
}  // namespace sim
