// Thermocouple reads on the analog input card model: the refusals in order, the
// cold-junction measurement of both wirings, the CJC channel's own reading,
// and the register sequence of one read.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "analog/card_fixture.h"
#include "analog/thermocouple.h"

namespace trbtest {
namespace {

// Settings of a TRB-621 (or `board`) with a multiplexing board on channel
// 4 and its cold-junction sensor wired to channel 5.
qel::DeviceSettings MuxSettings(std::uint32_t board = kBoardTrb621, float gain = 100.0f) {
  qel::DeviceSettings s = AiSettings(board);
  s.daughters[4] = Expansion(qel::kKsb520, gain);
  s.CJCChannel = 5;
  return s;
}

using ThermocoupleRead = AnalogCardTest;

struct CjcCase {
  std::uint16_t scale;
  double expected;
};

TEST_F(ThermocoupleRead, CjcChannelReadsTheColdJunctionInEveryScale) {
  const DeviceHandle h = Open(MuxSettings());
  SetVolts(5, 0.61);  // 24.4 mV/degC: 25 degC
  // One code of the +/-0.625 V range the sensor voltage selects is 0.0125 degC.
  for (const CjcCase& c : {CjcCase{0, 25.0}, CjcCase{1, 77.0}, CjcCase{2, 536.67},
                           CjcCase{3, 298.15}, CjcCase{7, 25.0}}) {
    float t = 0.0f;
    ASSERT_EQ(TCMuxRead(h, 5, 0, 0, qel::kTcTypeK, c.scale, &t), 0u);
    EXPECT_NEAR(t, c.expected, c.scale == 1 || c.scale == 2 ? 0.03 : 0.015) << "scale " << c.scale;
  }
}

TEST_F(ThermocoupleRead, ColdJunctionIsMeasuredOnItsNarrowestRange) {
  const DeviceHandle h = Open(MuxSettings());
  SetVolts(5, 0.61);
  float t = 0.0f;
  ASSERT_EQ(TCMuxRead(h, 5, 0, 0, qel::kTcTypeK, 0, &t), 0u);
  // Probe on +/-10 V (gain 8): 0.608 V, which +/-0.625 V (gain 3) holds;
  // then 50 readings on gain 3.
  const std::vector<PortAccess> writes = WritesOnly();
  ASSERT_GE(writes.size(), 9u);
  EXPECT_EQ(std::vector<PortAccess>(writes.begin(), writes.begin() + 8),
            (std::vector<PortAccess>{W(2, 5), W(1, 8), W(2, 0x55), W(9, 0), W(0, 0), W(2, 5),
                                     W(1, 3), W(2, 0x55)}));
  EXPECT_EQ(Writes(0), 51);  // 51 conversions, no thermocouple reading
  EXPECT_EQ(Writes(3), 0);
}

// A KSB-560 as the dialog stores it: the board on every channel, entry 0
// cleared for its cold-junction sensor, which is channel 0.
qel::DeviceSettings Ksb560Settings(std::uint32_t cjc_channel) {
  qel::DeviceSettings s = AiSettings(kBoardTrb623);
  for (int i = 1; i < 16; ++i) s.daughters[i] = Expansion(qel::kKsb560, 1.0f);
  s.CJCChannel = cjc_channel;
  return s;
}

TEST_F(ThermocoupleRead, Ksb560SensorIsReadOnChannelZeroWhateverTheCjcChannel) {
  for (std::uint32_t cjc : {0u, 5u}) {
    const DeviceHandle h = Open(Ksb560Settings(cjc));
    SetVolts(0, 2.98);  // 10 mV/K, 2.73 V at 0 degC: 25 degC
    SetVolts(5, 9.0);   // not a sensor: never read for the cold junction
    float t = 0.0f;
    // The CJC channel reads as the cold junction, measured on channel 0.
    ASSERT_EQ(TCMuxRead(h, static_cast<std::uint16_t>(cjc), 3, 0, qel::kTcTypeJ, 0, &t), 0u);
    EXPECT_NEAR(t, 25.0, 0.13) << "CJC channel " << cjc;  // a code of 0-5 V is 0.122 degC
    for (const PortAccess& a : WritesOnly()) {
      if (a.offset == 2) {
        EXPECT_EQ(a.value, 0x00) << "scan away from channel 0";
      }
    }
    TearDown();
  }
}

TEST_F(ThermocoupleRead, Ksb560ThermocoupleIsReadStraightFromItsChannel) {
  const DeviceHandle h = Open(Ksb560Settings(0));
  SetVolts(0, 2.98);                 // cold junction at 25 degC
  SetVolts(3, 0.005269 - 0.001277);  // type J at 100 degC against 25 degC
  float t = 0.0f;
  ASSERT_EQ(TCMuxRead(h, 3, 3, 7, qel::kTcTypeJ, 0, &t), 0u);
  // Unamplified, one code of +/-0.625 V is 305 uV: 5.7 degC of type J.
  EXPECT_NEAR(t, 100.0, 3.0);
  EXPECT_EQ(Writes(3), 0);  // nothing to select
  // After the cold junction: channel 3 configured once, then five readings.
  const std::vector<PortAccess> writes = WritesOnly();
  const auto config = std::find(writes.begin(), writes.end(), W(2, 3));
  ASSERT_NE(config, writes.end());
  EXPECT_EQ(std::count(config, writes.end(), W(0, 0)), 5);
  EXPECT_EQ(std::count(config, writes.end(), W(2, 0x33)), 1);
}

TEST_F(ThermocoupleRead, ThermocoupleThroughAMultiplexerGivesItsTemperature) {
  const DeviceHandle h = Open(MuxSettings(kBoardTrb623, 100.0f));
  SetVolts(5, 0.0);     // cold junction at 0 degC
  SetVolts(4, 0.4096);  // type K at 100 degC: 4.096 mV, amplified 100 times
  float t = 0.0f;
  ASSERT_EQ(TCMuxRead(h, 4, 3, 9, qel::kTcTypeK, 3, &t), 0u);
  // One code of +/-0.625 V at the board's input is 3.05 uV, 0.074 degC.
  EXPECT_NEAR(t, 373.15, 0.08);
  // Five expansion reads, each selecting input 9 first.
  EXPECT_EQ(Writes(3), 5);
  EXPECT_EQ(DigitalOut0(), 9);
}

TEST_F(ThermocoupleRead, UnknownTypeGivesZeroCelsius) {
  const DeviceHandle h = Open(MuxSettings());
  SetVolts(5, 0.61);
  SetVolts(4, 0.3);
  float t = -1.0f;
  ASSERT_EQ(TCMuxRead(h, 4, 3, 0, 9, 0, &t), 0u);
  EXPECT_EQ(t, 0.0f);
  ASSERT_EQ(TCMuxRead(h, 4, 3, 0, 9, 1, &t), 0u);
  EXPECT_EQ(t, 32.0f);
}

TEST_F(ThermocoupleRead, FailureInsideTheReadLeavesTheResultAlone) {
  const DeviceHandle h = Open(MuxSettings());
  StickBusy();
  float t = -1.0f;
  EXPECT_EQ(TCMuxRead(h, 4, 3, 0, qel::kTcTypeK, 0, &t), Dev(ErrConversionTimeout));
  EXPECT_EQ(t, -1.0f);
}

TEST_F(ThermocoupleRead, CjcChannelBeyondTheInputsIsRefusedByTheConfiguration) {
  qel::DeviceSettings s = MuxSettings();
  s.ChanConfig = 1;
  s.CJCChannel = 12;  // beyond the 8 differential inputs
  const DeviceHandle h = Open(s);
  float t = -1.0f;
  EXPECT_EQ(TCMuxRead(h, 4, 3, 0, qel::kTcTypeK, 0, &t), Dev(ErrInvalidChannel));
  EXPECT_TRUE(trace().empty());
  // A setting above 16 bits does not wrap onto channel 0.
  qel::RecordFromHandle(h)->settings.CJCChannel = 0x10000;
  EXPECT_EQ(TCMuxRead(h, 4, 3, 0, qel::kTcTypeK, 0, &t), Dev(ErrInvalidChannel));
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(t, -1.0f);
}

struct Refusal {
  const char* name;
  qel::DeviceSettings settings;
  std::function<std::uint32_t(DeviceHandle, float*)> call;
  std::uint32_t code;
};

class ThermocoupleRefusals : public AnalogCardTest,
                             public ::testing::WithParamInterface<Refusal> {};

TEST_P(ThermocoupleRefusals, RefusedInOrderWithoutTouchingTheCard) {
  const Refusal& c = GetParam();
  const DeviceHandle h = Open(c.settings);
  float t = -1.0f;
  EXPECT_EQ(c.call(h, &t), c.code == ErrInvalidHandle ? c.code : Dev(c.code));
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(t, -1.0f);
}

qel::DeviceSettings Differential(qel::DeviceSettings s) {
  s.ChanConfig = 1;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThermocoupleRefusals,
    ::testing::Values(
        Refusal{"NullHandle", MuxSettings(),
                [](DeviceHandle, float* t) { return TCMuxRead(0, 99, 99, 0, 0, 0, t); },
                ErrInvalidHandle},
        // The channel is tested first: before the expansion and the board.
        Refusal{"Channel8Differential", Differential(AiSettings(kBoardTrb620)),
                [](DeviceHandle h, float* t) { return TCMuxRead(h, 8, 99, 0, 0, 0, t); },
                ErrInvalidChannel},
        Refusal{"Channel16", MuxSettings(),
                [](DeviceHandle h, float* t) { return TCMuxRead(h, 16, 0, 0, 0, 0, t); },
                ErrInvalidChannel},
        // No expansion entries: refused before the board is looked at.
        Refusal{"NoExpansionOn620", AiSettings(kBoardTrb620),
                [](DeviceHandle h, float* t) { return TCMuxRead(h, 4, 99, 0, 0, 0, t); },
                ErrNoExpansion},
        Refusal{"Board620", MuxSettings(kBoardTrb620),
                [](DeviceHandle h, float* t) { return TCMuxRead(h, 4, 99, 0, 0, 0, t); },
                ErrNotSupported},
        Refusal{"Board622", MuxSettings(kBoardTrb622),
                [](DeviceHandle h, float* t) { return TCMuxRead(h, 4, 99, 0, 0, 0, t); },
                ErrNotSupported},
        Refusal{"Gain9", MuxSettings(kBoardTrb623),
                [](DeviceHandle h, float* t) { return TCMuxRead(h, 4, 9, 0, 0, 0, t); },
                ErrInvalidGain},
        Refusal{"NullResult", MuxSettings(kBoardTrb621),
                [](DeviceHandle h, float*) { return TCMuxRead(h, 4, 8, 0, 0, 0, nullptr); },
                ErrInvalidParameter}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
