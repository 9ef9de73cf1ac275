// Multi-channel analog input on the analog input card model: runs that wrap,
// the scan write, element-by-element refusals and the expansion lists.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "analog/card_fixture.h"

namespace trbtest {
namespace {

using MultiChannel = AnalogCardTest;

// Sixteen single-ended channels make the run go from 15 back to 0. Four elements starting at 14
// configure channels 14, 15, 0 and 1, and one further write then sets the scan limits for the
// whole run.
TEST_F(MultiChannel, RunWrapsPastTheLastChannel) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb620));
  // Gains go by position in the run, not by channel number, so gains[2] = 8 belongs to channel 0.
  std::uint16_t gains[] = {0, 4, 8, 3};
  const sim::Nanos start = Now();
  ASSERT_EQ(MAIConfig(h, 4, 14, gains), 0u);
  // Each element takes four accesses: the channel to offset 2, its gain to offset 1, the channel
  // in both nibbles to offset 2 so that it is scanned alone, and a read of offset 1. The closing
  // 0x1E holds the last channel, 1, in the high nibble and the first, 14, in the low one.
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(2, 14), W(1, 0), W(2, 0xEE), R(1, 0x7F), W(2, 15),
                                              W(1, 4), W(2, 0xFF), R(1, 0x7F), W(2, 0), W(1, 8),
                                              W(2, 0x00), R(1, 0x7F), W(2, 1), W(1, 3), W(2, 0x11),
                                              R(1, 0x7F), W(2, 0x1E)}));
  EXPECT_EQ(GainLatch(14), 0);
  EXPECT_EQ(GainLatch(15), 4);
  EXPECT_EQ(GainLatch(0), 8);
  EXPECT_EQ(GainLatch(1), 3);
  // 30 ms of settling per channel.
  EXPECT_GE(Now() - start, 120 * sim::kMillisecond);
  // The upper bound leaves less than 1 ms beyond the four waits, so neither a fifth wait nor one
  // after the scan write would pass.
  EXPECT_LT(Now() - start, 121 * sim::kMillisecond);

  // The readings come in the card's scan order: 14, 15, 0, 1.
  SetVolts(14, -2.0);
  SetVolts(15, 7.5);
  SetVolts(0, 1.0);
  SetVolts(1, 0.25);
  float v[4] = {};
  ASSERT_EQ(MAIVoltageIn(h, 4, 14, gains, 0, v), 0u);
  // Each tolerance is about one converter code of that element's range: gain 0 is +/-5 V, 4 is
  // 0-10 V, 8 is +/-10 V and 3 is +/-0.625 V. A reading scaled with a neighbour's gain would miss
  // it.
  EXPECT_NEAR(v[0], -2.0, 5.0 / 2048);
  EXPECT_NEAR(v[1], 7.5, 10.0 / 4095);
  EXPECT_NEAR(v[2], 1.0, 10.0 / 2048);
  EXPECT_NEAR(v[3], 0.25, 0.625 / 2048);

  // The raw read takes no gains, so its codes depend on the ones MAIConfig latched above.
  std::uint16_t readings[4] = {};
  ASSERT_EQ(MAIBinaryIn(h, 4, 14, 0, readings), 0u);
  // Bipolar codes are centred on 2047: -2 / 5 * 2048 is about -819. The unipolar code below starts
  // at 0: 7.5 / 10 * 4095 is about 3071.
  EXPECT_EQ(readings[0], 2047 - 819);  // -2 V of +/-5 V
  EXPECT_EQ(readings[1], 3071);        // 7.5 V of 0-10 V
}

// Channel configuration 1 makes the inputs differential, which leaves eight channels, so both the
// longest run and the wrap use 8 instead of 16.
TEST_F(MultiChannel, DifferentialRunOfEight) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb623, 1));
  // All 16 elements exist, so the refusal of a run of 16 comes from the channel count and not from
  // the array.
  std::uint16_t gains[16] = {};
  EXPECT_EQ(MAIConfig(h, 16, 0, gains), Dev(ErrInvalidParameter));
  EXPECT_TRUE(trace().empty());
  ASSERT_EQ(MAIConfig(h, 8, 0, gains), 0u);
  // Last channel 7 in the high nibble, first channel 0 in the low one.
  EXPECT_EQ(trace().back(), W(2, 0x70));
  // A wrapping run of the eight: last channel 5 + 8 - 1 = 12, modulo 8 = 4.
  ClearTrace();
  ASSERT_EQ(MAIConfig(h, 8, 5, gains), 0u);
  EXPECT_EQ(trace().back(), W(2, 0x45));
}

// Elements are checked one at a time as the run reaches them, so a failure leaves the earlier
// channels configured and is not rolled back.
TEST_F(MultiChannel, FailingElementStopsTheRunWithoutTheScanWrite) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb621));
  // The TRB-621 takes gain codes 0-8, so the third element, channel 5, fails. The valid 0 after it
  // must not be reached.
  std::uint16_t gains[] = {1, 2, 9, 0};
  EXPECT_EQ(MAIConfig(h, 4, 3, gains), Dev(ErrInvalidGain));
  // Channels 3 and 4 were configured; no scan write for the run.
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(2, 3), W(1, 1), W(2, 0x33), R(1, 0x7F), W(2, 4),
                                              W(1, 2), W(2, 0x44), R(1, 0x7F)}));

  // A bad gain code in the second element of a read: the first voltage is
  // stored, the second not. (The card still scans channel 4 alone, the
  // last one configured, so that is what it converts.)
  SetVolts(4, 1.0);
  // The preset -1 is far from the 1 V on the input, so an element that was never stored can be
  // told from one that was.
  float v[2] = {-1.0f, -1.0f};
  std::uint16_t read_gains[] = {2, 12};  // channel 4's latch holds gain 2
  EXPECT_EQ(MAIVoltageIn(h, 2, 3, read_gains, 0, v), Dev(ErrInvalidGain));
  // Gain 2 covers +/-1.25 V, so 1 V fits the range and the tolerance is one code of it.
  EXPECT_NEAR(v[0], 1.0, 1.25 / 2048);
  EXPECT_EQ(v[1], -1.0f);

  // A time-out on the first reading of a raw run.
  StickBusy();
  std::uint16_t readings[2] = {1, 1};
  EXPECT_EQ(MAIBinaryIn(h, 2, 3, 0, readings), Dev(ErrConversionTimeout));
  // The element that timed out is stored as 0xFFFF and the run ends there, so the second keeps its
  // preset 1.
  EXPECT_EQ(readings[0], 0xFFFF);
  EXPECT_EQ(readings[1], 1);
}

// With a null input list even channel 2, which carries a board of gain 10, is read as a plain
// channel. Its 0.5 V would come back as 0.05 V if the board's gain were applied.
TEST_F(MultiChannel, ExpansionListWithoutExpansionPointerReadsDirectly) {
  qel::DeviceSettings s = AiSettings(kBoardTrb623);
  s.daughters[2] = Expansion(qel::kKsb520, 10.0f);
  const DeviceHandle h = Open(s);
  SetVolts(2, 0.5);
  SetVolts(9, -3.0);
  // A list may be unordered and may repeat a channel: 9 is read twice, each time with the gain at
  // its own position.
  std::uint16_t channels[] = {9, 2, 9};
  std::uint16_t gains[] = {0, 2, 8};
  float v[3] = {};
  ASSERT_EQ(MAIVoltageInExp(h, 3, channels, gains, nullptr, v), 0u);
  EXPECT_NEAR(v[0], -3.0, 5.0 / 2048);
  EXPECT_NEAR(v[1], 0.5, 1.25 / 2048);  // not divided by the board's gain
  EXPECT_NEAR(v[2], -3.0, 10.0 / 2048);
  EXPECT_EQ(Writes(3), 0);
}

// With an input list, a channel that has a board selects the given input through offset 3 and its
// voltage is divided by the board's gain. A channel without a board is read as before.
TEST_F(MultiChannel, ExpansionListReadsBoardsThroughTheirInputs) {
  qel::DeviceSettings s = AiSettings(kBoardTrb623);
  s.daughters[2] = Expansion(qel::kKsb520, 10.0f);
  const DeviceHandle h = Open(s);
  SetVolts(2, 0.5);  // the board's output: 50 mV at its input times 10
  SetVolts(9, -3.0);
  std::uint16_t channels[] = {9, 2};
  std::uint16_t gains[] = {0, 2};
  // Channel 9 has no board, so its input number 5 goes unused and only the 6 is written.
  std::uint16_t inputs[] = {5, 6};
  float v[2] = {};
  ASSERT_EQ(MAIVoltageInExp(h, 2, channels, gains, inputs, v), 0u);
  EXPECT_NEAR(v[0], -3.0, 5.0 / 2048);
  // 0.5 V / 10 = 0.05 V, and the tolerance of one code shrinks by the same factor, from 1.25 to
  // 0.125 over 2048.
  EXPECT_NEAR(v[1], 0.05, 0.125 / 2048);
  // Only the board's channel selected an input, with its own number.
  EXPECT_EQ(Writes(3), 1);
  EXPECT_EQ(DigitalOut0(), 6);

  // An invalid element fails when its turn comes; earlier ones are stored.
  std::uint16_t bad_channels[] = {9, 16};
  // Cleared so that the values of the previous read cannot satisfy the checks below.
  v[0] = v[1] = 0.0f;
  EXPECT_EQ(MAIVoltageInExp(h, 2, bad_channels, gains, inputs, v), Dev(ErrInvalidChannel));
  EXPECT_NEAR(v[0], -3.0, 5.0 / 2048);
  EXPECT_EQ(v[1], 0.0f);
}

// One row of the table: a call that must return the given code without any port access.
struct Refusal {
  const char* name;
  // 0 opens the card with 16 single-ended channels, 1 with 8 differential ones. This decides which
  // starts and counts are too large.
  std::uint32_t chan_config;
  // Receives the opened handle; the null-handle rows ignore it and pass 0 themselves.
  std::function<std::uint32_t(DeviceHandle)> call;
  // The code without its device part, which the test adds where one is expected.
  std::uint32_t code;
};

class MultiChannelRefusals : public AnalogCardTest,
                             public ::testing::WithParamInterface<Refusal> {};

// Valid, zero-filled arguments at namespace scope, which the table's lambdas can use without
// captures. The row asking for 17 readings relies on its count being refused before anything is
// stored.
std::uint16_t g_gains[16];
std::uint16_t g_channels[16];
std::uint16_t g_readings[16];
float g_volts[16];

TEST_P(MultiChannelRefusals, RefusedBeforeTheCardIsTouched) {
  const Refusal& c = GetParam();
  const DeviceHandle h = Open(AiSettings(kBoardTrb620, c.chan_config));
  // Success and a null handle name no device, so those results are compared as they stand.
  const bool bare = c.code == 0 || c.code == ErrInvalidHandle;
  EXPECT_EQ(c.call(h), bare ? c.code : Dev(c.code));
  EXPECT_TRUE(trace().empty());
}

// Rows that break several rules at once fix the order of the checks: handle first, then start
// channel, then count and pointers. ConfigNullHandle also passes count 0, start 99 and null gains,
// yet must report the handle.
INSTANTIATE_TEST_SUITE_P(
    Table, MultiChannelRefusals,
    ::testing::Values(
        Refusal{"ConfigNullHandle", 0, [](DeviceHandle) { return MAIConfig(0, 0, 99, nullptr); },
                ErrInvalidHandle},
        Refusal{"ConfigStartBeforeCount", 0,
                [](DeviceHandle h) { return MAIConfig(h, 0, 16, nullptr); }, ErrInvalidChannel},
        Refusal{"ConfigNullGains", 0, [](DeviceHandle h) { return MAIConfig(h, 2, 0, nullptr); },
                ErrInvalidParameter},
        Refusal{"ConfigZero", 0, [](DeviceHandle h) { return MAIConfig(h, 0, 0, g_gains); },
                ErrInvalidParameter},
        Refusal{"ConfigTooMany", 1, [](DeviceHandle h) { return MAIConfig(h, 9, 0, g_gains); },
                ErrInvalidParameter},
        Refusal{"BinaryNullHandle", 0,
                [](DeviceHandle) { return MAIBinaryIn(0, 1, 0, 0, g_readings); }, ErrInvalidHandle},
        Refusal{"BinaryStart16", 0,
                [](DeviceHandle h) { return MAIBinaryIn(h, 2, 16, 0, g_readings); },
                ErrInvalidChannel},
        Refusal{"BinaryStart8Differential", 1,
                [](DeviceHandle h) { return MAIBinaryIn(h, 0, 8, 0, nullptr); }, ErrInvalidChannel},
        Refusal{"BinaryZero", 0, [](DeviceHandle h) { return MAIBinaryIn(h, 0, 0, 0, g_readings); },
                ErrInvalidParameter},
        Refusal{"BinaryNullReadings", 0,
                [](DeviceHandle h) { return MAIBinaryIn(h, 1, 0, 0, nullptr); },
                ErrInvalidParameter},
        Refusal{"BinaryTooMany", 0,
                [](DeviceHandle h) { return MAIBinaryIn(h, 17, 0, 0, g_readings); },
                ErrInvalidParameter},
        Refusal{"VoltageNullHandle", 0,
                [](DeviceHandle) { return MAIVoltageIn(0, 1, 0, g_gains, 0, g_volts); },
                ErrInvalidHandle},
        Refusal{"VoltageStart", 1,
                [](DeviceHandle h) { return MAIVoltageIn(h, 0, 8, nullptr, 0, nullptr); },
                ErrInvalidChannel},
        Refusal{"VoltageZero", 0,
                [](DeviceHandle h) { return MAIVoltageIn(h, 0, 0, g_gains, 0, g_volts); },
                ErrInvalidParameter},
        Refusal{"VoltageNullGains", 0,
                [](DeviceHandle h) { return MAIVoltageIn(h, 1, 0, nullptr, 0, g_volts); },
                ErrInvalidParameter},
        Refusal{"VoltageNullResults", 0,
                [](DeviceHandle h) { return MAIVoltageIn(h, 1, 0, g_gains, 0, nullptr); },
                ErrInvalidParameter},
        Refusal{"VoltageTooMany", 1,
                [](DeviceHandle h) { return MAIVoltageIn(h, 9, 0, g_gains, 0, g_volts); },
                ErrInvalidParameter},
        Refusal{"ExpNullHandle", 0,
                [](DeviceHandle) {
                  return MAIVoltageInExp(0, 1, g_channels, g_gains, nullptr, g_volts);
                },
                ErrInvalidHandle},
        Refusal{"ExpNullGains", 0,
                [](DeviceHandle h) {
                  return MAIVoltageInExp(h, 1, g_channels, nullptr, nullptr, g_volts);
                },
                ErrInvalidParameter},
        Refusal{"ExpNullChannels", 0,
                [](DeviceHandle h) {
                  return MAIVoltageInExp(h, 1, nullptr, g_gains, nullptr, g_volts);
                },
                ErrInvalidParameter},
        Refusal{"ExpNullResults", 0,
                [](DeviceHandle h) {
                  return MAIVoltageInExp(h, 1, g_channels, g_gains, nullptr, nullptr);
                },
                ErrInvalidParameter},
        Refusal{"ExpTooMany", 1,
                [](DeviceHandle h) {
                  // The limit follows the channel setup, eight here, although a list may repeat
                  // channels and the arrays hold 16.
                  return MAIVoltageInExp(h, 9, g_channels, g_gains, nullptr, g_volts);
                },
                ErrInvalidParameter},
        // An empty list is accepted and reads nothing.
        Refusal{"ExpEmptyList", 0,
                [](DeviceHandle h) {
                  // The other multi-channel calls refuse a count of 0; this one returns 0 even
                  // with an input list given.
                  return MAIVoltageInExp(h, 0, g_channels, g_gains, g_channels, g_volts);
                },
                0}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Opening an output-only card succeeds; the refusal comes from the call. Count, start and gains
// are all valid, so the missing analog inputs are the sole cause.
TEST_F(MultiChannel, AnalogOutputCardIsRefusedByTheFirstConfiguration) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb610));
  std::uint16_t gains[2] = {};
  EXPECT_EQ(MAIConfig(h, 2, 0, gains), Dev(ErrNotSupported));
  EXPECT_TRUE(trace().empty());
}

}  // namespace
}  // namespace trbtest
