// Analog output end to end: the volts and milliamperes the simulated cards
// put out for what the caller asks, on every range the cards offer; the
// register writes behind them; the code arithmetic; synchronous update of
// the TRB-610; and a D/A output looped back into an A/D input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dio/card_session.h"
#include "qeltrbs_features.h"

namespace trbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An output range: what the registry (or AOConfig) holds and how the card is
// jumpered for it.
struct OutputRange {
  // Ends up in the test's name, so it must be unique in its table and made of letters, digits and
  // underscores.
  const char* name;
  // 0 or 1 in the tables. Its meaning depends on the board: 1 goes with the external reference on
  // the TRB-610, but with the bipolar range on the TRB-623.
  std::uint16_t reference;
  float high;
  float low;
  // The card's side of the same range. High and low must equal the two floats above; otherwise the
  // library scales for one range while the card puts out another, and the sweep fails.
  sim::AoJumpers jumpers;
};

void PrintTo(const OutputRange& r, std::ostream* os) { *os << r.name; }

// Leaves both current fields at 0, which makes the channel a voltage channel.
qel::AoChannelSettings VoltageRange(std::uint16_t reference, float high, float low) {
  return {reference, 0, high, low, 0.0f, 0.0f};
}
// The opposite case: with a voltage high of 0 the channel has no voltage scale, so AOVoltageOut
// and AOScale refuse it.
qel::AoChannelSettings LoopRange() { return {0, 0, 0.0f, 0.0f, 20.0f, 4.0f}; }

// Board and jumpers for device 0. An ao1 left out takes the default jumpers, which will do for the
// one-output TRB-623 and for tests that look at registers or results instead of volts.
sim::Scenario OneCard(std::uint32_t board_id, const sim::AoJumpers& ao0,
                      const sim::AoJumpers& ao1 = {}, bool sync = false) {
  sim::Scenario scenario;
  sim::CardSpec& card = scenario.AddCard(0, board_id);
  card.jumpers.ao = {ao0, ao1};
  card.jumpers.sync_ao = sync;
  return scenario;
}

// One D/A step of the card, in volts.
// One code of the output. On the external reference's unipolar range the
// output stage doubles, so a code is 2 x VREF / 4096 there.
double StepOf(const sim::AoJumpers& jumpers) {
  // A bipolar range is taken as symmetric, from -high to high, whatever the exact low is. For
  // +/-10 V a step is 20 / 4096, about 4.9 mV.
  const double low = jumpers.low < 0 ? -jumpers.high : 0.0;
  // For the external 0-7.5 V range the doubled gain gives 15 / 4096, about 3.7 mV.
  const double gain = jumpers.external_reference && jumpers.low == 0 ? 2.0 : 1.0;
  return gain * (jumpers.high - low) / 4096.0;
}

// Seventeen voltages across the range, both ends included.
std::vector<float> Sweep(float low, float high) {
  // The sixteenths fall on whole codes, and for the ranges used here the float arithmetic hits
  // both ends exactly; a last point rounded above high would be refused as out of range. The extra
  // point tests truncation: 0.3183 of 4096 codes is 1303.8, which is written as 1303.
  std::vector<float> points;
  for (int i = 0; i <= 16; ++i) points.push_back(low + (high - low) * static_cast<float>(i) / 16);
  points.push_back(low + (high - low) * 0.3183f);  // not on a step boundary
  return points;
}

// ---------------------------------------------------------------------------
// TRB-610: every range, both channels. Channel 0 takes its range from the
// registry at open, channel 1 from AOConfig.

class Trb610Range : public ::testing::TestWithParam<OutputRange> {};

// Sweeps both channels through the same range, reached in two ways. Comparing the simulated volts
// with the request checks the library's scaling against the card's own conversion, not against a
// second copy of the formula.
TEST_P(Trb610Range, OutputEqualsTheRequestWithinOneCode) {
  const OutputRange& r = GetParam();
  qel::DeviceSettings settings = SettingsFor(kBoardTrb610);
  settings.ao[0] = VoltageRange(r.reference, r.high, r.low);
  // Channel 1 opens on 0-5 V, so in the rows with another range it can follow the sweep only if
  // the AOConfig call below took effect.
  settings.ao[1] = VoltageRange(0, 5.0f, 0.0f);
  CardSession session(OneCard(kBoardTrb610, r.jumpers, r.jumpers), settings);
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeAOConfig, AOConfigRecord{1, r.reference, r.high, r.low}), 0u);

  const double step = StepOf(r.jumpers);
  for (std::uint16_t channel = 0; channel < 2; ++channel) {
    for (float volts : Sweep(r.low, r.high)) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " at " << volts << " V");
      ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{channel, volts}), 0u);
      // Truncation loses less than one code, and the top of a range can lose a whole one: 10 V on
      // +/-10 V would be code 4096 but is written as 4095. The 1e-9 absorbs double rounding when
      // the difference is exactly one step.
      EXPECT_NEAR(session.card().AnalogOutputVolts(channel), volts, step + 1e-9);
    }
  }
}

// Both sides of each row state the same range: 0 goes with a false external-reference jumper, 1
// with a true one. On ExternalUnipolar7p5 a request of 7.5 V becomes code 2048, and the doubled
// output stage turns that back into 2048 x 15 / 4096 = 7.5 V.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Trb610Range,
    ::testing::Values(OutputRange{"Bipolar10", 0, 10.0f, -10.0f, {false, 10.0, -10.0, false}},
                      OutputRange{"Bipolar5", 0, 5.0f, -5.0f, {false, 5.0, -5.0, false}},
                      OutputRange{"Bipolar2p5", 0, 2.5f, -2.5f, {false, 2.5, -2.5, false}},
                      OutputRange{"Unipolar10", 0, 10.0f, 0.0f, {false, 10.0, 0.0, false}},
                      OutputRange{"Unipolar5", 0, 5.0f, 0.0f, {false, 5.0, 0.0, false}},
                      OutputRange{"ExternalBipolar7p5", 1, 7.5f, -7.5f, {true, 7.5, -7.5, false}},
                      OutputRange{
                          "ExternalBipolar10", 1, 10.0f, -10.0f, {true, 10.0, -10.0, false}},
                      // 0-VREF: the library puts VREF at mid-scale, the card's converter
                      // spanning twice the reference in this mode.
                      OutputRange{"ExternalUnipolar7p5", 1, 7.5f, 0.0f, {true, 7.5, 0.0, false}},
                      OutputRange{"ExternalUnipolar3", 1, 3.0f, 0.0f, {true, 3.0, 0.0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Trb610CurrentLoop, LoopCurrentEqualsTheRequestWithinOneCode) {
  // The last jumper selects the current loop. Both channels are wired for it, although the
  // settings open channel 1 as a voltage output.
  const sim::AoJumpers loop{false, 5.0, 0.0, true};
  qel::DeviceSettings settings = SettingsFor(kBoardTrb610);
  settings.ao[0] = LoopRange();
  settings.ao[1] = VoltageRange(0, 10.0f, -10.0f);
  CardSession session(OneCard(kBoardTrb610, loop, loop), settings);
  ASSERT_EQ(session.Open(), 0u);
  // Turns channel 1 from volts to current, so the sweep covers a loop range read at open and one
  // set by a call.
  ASSERT_EQ(session.Call(kCodeAOConfig, AOConfigRecord{1, 0, 20.0f, 4.0f}), 0u);

  for (std::uint16_t channel = 0; channel < 2; ++channel) {
    for (float ma : Sweep(4.0f, 20.0f)) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " at " << ma << " mA");
      ASSERT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{channel, ma}), 0u);
      // One code is 16 / 4096 mA, about 0.004 mA. At 20 mA the code is held at 4095, so the loop
      // carries about 19.996 mA.
      EXPECT_NEAR(session.card().AnalogOutputMilliamps(channel), ma, 16.0 / 4096 + 1e-9);
    }
  }
}

// ---------------------------------------------------------------------------
// TRB-623: its one output on the three ranges its dialog offers.

class Trb623Range : public ::testing::TestWithParam<OutputRange> {};

// The range can come from the stored settings alone, since AOConfig is refused on this board.
TEST_P(Trb623Range, OutputEqualsTheRequestWithinOneCode) {
  const OutputRange& r = GetParam();
  qel::DeviceSettings settings = SettingsFor(kBoardTrb623);
  settings.ao[0] = VoltageRange(r.reference, r.high, r.low);
  CardSession session(OneCard(kBoardTrb623, r.jumpers), settings);
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);

  for (float volts : Sweep(r.low, r.high)) {
    SCOPED_TRACE(testing::Message() << volts << " V");
    ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, volts}), 0u);
    EXPECT_NEAR(session.card().AnalogOutputVolts(0), volts, StepOf(r.jumpers) + 1e-9);
  }
}

// Bipolar10 has reference 1 while its external-reference jumper is false: on this board the value
// tells the two codings apart and does not name a voltage source.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Trb623Range,
    ::testing::Values(OutputRange{"Unipolar5", 0, 5.0f, 0.0f, {false, 5.0, 0.0, false}},
                      OutputRange{"Unipolar10", 0, 10.0f, 0.0f, {false, 10.0, 0.0, false}},
                      OutputRange{"Bipolar10", 1, 10.0f, -10.0f, {false, 10.0, -10.0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The register writes of one output.

enum class Op { kVolts, kMilliamps, kBinary };

// One output call and the exact accesses it must cause. The range is stored for both channels, so
// the channel picks the registers and nothing else.
struct WriteCase {
  const char* name;
  std::uint32_t board_id;
  qel::AoChannelSettings range;
  std::uint16_t channel;
  Op op;
  // A float holds each 12-bit code exactly, so the cast back for kBinary loses nothing.
  float value;  // volts, mA, or the code for kBinary
  // Compared as a whole, so an extra, missing or reordered access fails the case.
  std::vector<CardAccess> writes;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RegisterWrites : public ::testing::TestWithParam<WriteCase> {};

// Checks the registers, not the volts, so the card keeps its default jumpers whatever range the
// row stores.
TEST_P(RegisterWrites, OneOutputIsThisSequence) {
  const WriteCase& c = GetParam();
  qel::DeviceSettings settings = SettingsFor(c.board_id);
  settings.ao[0] = settings.ao[1] = c.range;
  CardSession session(OneCard(c.board_id, {}), settings);
  ASSERT_EQ(session.Open(), 0u);
  // Opening the device may touch the card as well; the expected sequences begin at the call
  // itself.
  session.ClearTrace();
  std::uint32_t result = 0;
  switch (c.op) {
    case Op::kVolts:
      result = session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{c.channel, c.value});
      break;
    case Op::kMilliamps:
      result = session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{c.channel, c.value});
      break;
    case Op::kBinary:
      result = session.Call(kCodeAOBinaryOut,
                            AOBinaryOutRecord{c.channel, static_cast<std::uint16_t>(c.value)});
      break;
  }
  // Stops here on a refusal, so that an error is reported as such and not as an empty trace.
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(session.Trace(), c.writes);
}

// These two have to stay above the tables that copy them, since objects in one source file are
// initialized in the order they are defined.
const qel::AoChannelSettings kBipolar10 = VoltageRange(0, 10.0f, -10.0f);
const qel::AoChannelSettings kUnipolar10 = VoltageRange(0, 10.0f, 0.0f);

// Codes behind the bytes: 0 V on +/-10 V is 2048, or 0x800, giving low byte 0x00 and high nibble
// 0x08. 3.75 V on +/-7.5 V is 3.75 x 2048 / 7.5 + 2048 = 3072, or 0xC00. 12 mA is 8 x 256 = 2048.
// Channel 1 of the TRB-610 uses offsets 2 and 3 in place of 0 and 1. The TRB-623 splits a code
// differently: 0xABC becomes 0xC0 at offset 4 and 0xAB at offset 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterWrites,
    ::testing::Values(
        // TRB-610: 0xFF to offset 5, then the low byte and the high nibble.
        WriteCase{"Trb610ZeroVoltsIsMidScale",
                  kBoardTrb610,
                  kBipolar10,
                  0,
                  Op::kVolts,
                  0.0f,
                  {Out(5, 0xFF), Out(0, 0x00), Out(1, 0x08)}},
        WriteCase{"Trb610TopOfRangeIs4095",
                  kBoardTrb610,
                  kBipolar10,
                  0,
                  Op::kVolts,
                  10.0f,
                  {Out(5, 0xFF), Out(0, 0xFF), Out(1, 0x0F)}},
        WriteCase{"Trb610BottomOfRangeIs0",
                  kBoardTrb610,
                  kBipolar10,
                  0,
                  Op::kVolts,
                  -10.0f,
                  {Out(5, 0xFF), Out(0, 0x00), Out(1, 0x00)}},
        WriteCase{"Trb610Channel1",
                  kBoardTrb610,
                  VoltageRange(0, 5.0f, 0.0f),
                  1,
                  Op::kVolts,
                  2.5f,
                  {Out(5, 0xFF), Out(2, 0x00), Out(3, 0x08)}},
        WriteCase{"Trb610ExternalBipolar",
                  kBoardTrb610,
                  VoltageRange(1, 7.5f, -7.5f),
                  1,
                  Op::kVolts,
                  3.75f,
                  {Out(5, 0xFF), Out(2, 0x00), Out(3, 0x0C)}},
        // Truncated toward zero: 2047.79 is 2047.
        WriteCase{"Trb610Truncates",
                  kBoardTrb610,
                  kBipolar10,
                  0,
                  Op::kVolts,
                  -0.001f,
                  {Out(5, 0xFF), Out(0, 0xFF), Out(1, 0x07)}},
        WriteCase{"Trb610Binary",
                  kBoardTrb610,
                  kBipolar10,
                  1,
                  Op::kBinary,
                  0xABC,
                  {Out(5, 0xFF), Out(2, 0xBC), Out(3, 0x0A)}},
        WriteCase{"Trb610Loop4mA",
                  kBoardTrb610,
                  LoopRange(),
                  0,
                  Op::kMilliamps,
                  4.0f,
                  {Out(5, 0xFF), Out(0, 0x00), Out(1, 0x00)}},
        WriteCase{"Trb610Loop12mA",
                  kBoardTrb610,
                  LoopRange(),
                  0,
                  Op::kMilliamps,
                  12.0f,
                  {Out(5, 0xFF), Out(0, 0x00), Out(1, 0x08)}},
        WriteCase{"Trb610Loop20mA",
                  kBoardTrb610,
                  LoopRange(),
                  1,
                  Op::kMilliamps,
                  20.0f,
                  {Out(5, 0xFF), Out(2, 0xFF), Out(3, 0x0F)}},
        // TRB-623: code bits 3-0 in bits 7-4 of offset 4, bits 11-4 at offset 5.
        WriteCase{"Trb623HalfScale",
                  kBoardTrb623,
                  kUnipolar10,
                  0,
                  Op::kVolts,
                  5.0f,
                  {Out(4, 0x00), Out(5, 0x80)}},
        WriteCase{"Trb623TopOfRange",
                  kBoardTrb623,
                  kUnipolar10,
                  0,
                  Op::kVolts,
                  10.0f,
                  {Out(4, 0xF0), Out(5, 0xFF)}},
        WriteCase{"Trb623BipolarBottom",
                  kBoardTrb623,
                  VoltageRange(1, 10.0f, -10.0f),
                  0,
                  Op::kVolts,
                  -10.0f,
                  {Out(4, 0x00), Out(5, 0x00)}},
        WriteCase{"Trb623Binary",
                  kBoardTrb623,
                  kUnipolar10,
                  0,
                  Op::kBinary,
                  0xABC,
                  {Out(4, 0xC0), Out(5, 0xAB)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// AOScale: the code for a voltage, nothing written.

struct ScaleCase {
  // Also the test's name, under the same rules as in the other tables.
  const char* name;
  std::uint32_t board_id;
  qel::AoChannelSettings range;
  float volts;
  // The low 16 bits of the truncated result, so it can lie above 4095 and stands for a negative
  // number in Bipolar10Below.
  std::uint16_t code;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class Scale : public ::testing::TestWithParam<ScaleCase> {};

// AOScale shares the outputs' arithmetic but checks neither the channel's limits nor the
// converter's 4095, so voltages that AOVoltageOut refuses still succeed here.
TEST_P(Scale, GivesTheCodeAndTouchesNothing) {
  const ScaleCase& c = GetParam();
  qel::DeviceSettings settings = SettingsFor(c.board_id);
  settings.ao[0] = c.range;
  CardSession session(OneCard(c.board_id, {}), settings);
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();
  // Differs from the codes written out in the table, so a call that returns 0 without storing a
  // result is caught there.
  std::uint16_t code = 0xBEEF;
  ASSERT_EQ(session.Call(kCodeAOScale, AOScaleRecord{0, c.volts, &code}), 0u);
  EXPECT_EQ(code, c.code);
  EXPECT_THAT(session.Trace(), IsEmpty());
}

// A bipolar code is volts x 2048 / high + 2048: 12 V on +/-10 V is 4505.6, cut to 4505, and 1 V on
// +/-2.5 V is 2867.2, cut to 2867. An internal unipolar code is volts x 4096 / high, an external
// one volts x 2048 / high, so 2.5 V of 5 V is 2048 or 1024. HugeVoltage expects 0: a double near
// 2e32 is a multiple of 65536. Converting such a value straight to an integer type would be
// undefined, hence fmod in the expected value.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scale,
    ::testing::Values(
        ScaleCase{"Bipolar10Zero", kBoardTrb610, kBipolar10, 0.0f, 2048},
        ScaleCase{"Bipolar10Bottom", kBoardTrb610, kBipolar10, -10.0f, 0},
        // Not limited: the top of the range is 4096 here (the outputs make it 4095).
        ScaleCase{"Bipolar10Top", kBoardTrb610, kBipolar10, 10.0f, 4096},
        ScaleCase{"Bipolar10Above", kBoardTrb610, kBipolar10, 12.0f, 4505},
        // -409.6 truncates to -409, whose low 16 bits are 65127.
        ScaleCase{"Bipolar10Below", kBoardTrb610, kBipolar10, -12.0f, 65127},
        ScaleCase{"Bipolar2p5", kBoardTrb610, VoltageRange(0, 2.5f, -2.5f), 1.0f, 2867},
        ScaleCase{"Unipolar5Half", kBoardTrb610, VoltageRange(0, 5.0f, 0.0f), 2.5f, 2048},
        // 0-VREF: the reference itself is mid-scale.
        ScaleCase{"ExternalUnipolarHalf", kBoardTrb610, VoltageRange(1, 5.0f, 0.0f), 2.5f, 1024},
        ScaleCase{"ExternalUnipolarTop", kBoardTrb610, VoltageRange(1, 5.0f, 0.0f), 5.0f, 2048},
        ScaleCase{"ExternalBipolarBottom", kBoardTrb610, VoltageRange(1, 7.5f, -7.5f), -7.5f, 0},
        ScaleCase{"Trb623Unipolar10", kBoardTrb623, kUnipolar10, 5.0f, 2048},
        ScaleCase{"Trb623Unipolar5", kBoardTrb623, VoltageRange(0, 5.0f, 0.0f), 1.0f, 819},
        ScaleCase{"Trb623BipolarZero", kBoardTrb623, VoltageRange(1, 10.0f, -10.0f), 0.0f, 2048},
        // Far outside any range: still the low 16 bits, no overflow.
        ScaleCase{"HugeVoltage", kBoardTrb610, kBipolar10, 1.0e30f,
                  static_cast<std::uint16_t>(std::fmod(std::trunc(1.0e30 * 2048.0 / 10.0 + 2048.0),
                                                       65536.0))}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Synchronous output of the TRB-610.

TEST(SyncOutput, BothChannelsChangeAtTheWriteOfOffset4AndNotBefore) {
  // Three things have to agree: the card's sync jumper, SyncAO in the stored settings, without
  // which enabling is refused, and the EnableSyncAO call after opening.
  const sim::AoJumpers bipolar{false, 10.0, -10.0, false};
  qel::DeviceSettings settings = SettingsFor(kBoardTrb610);
  settings.ao[0] = settings.ao[1] = kBipolar10;
  settings.SyncAO = 1;
  CardSession session(OneCard(kBoardTrb610, bipolar, bipolar, /*sync=*/true), settings);
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.CallRaw(kCodeEnableSyncAO, 1), 0u);  // EnableSyncAO(1)

  // A first update brings both outputs to a known level.
  const double step = 20.0 / 4096;
  ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 1.0f}), 0u);
  ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{1, 1.0f}), 0u);
  // Without this strobe the two values would still be waiting, and the levels read next would be
  // those from before the first update.
  ASSERT_EQ(session.CallRaw(kCodeWriteSyncAO, 0), 0u);
  // Read back from the card, not taken as 1.0, because the checks below ask for exact equality and
  // the output is up to one code off.
  const double before0 = session.card().AnalogOutputVolts(0);
  const double before1 = session.card().AnalogOutputVolts(1);
  ASSERT_NEAR(before0, 1.0, step);
  ASSERT_NEAR(before1, 1.0, step);

  // The two channels get different new values, of opposite sign, so a swapped or shared register
  // would show after the strobe.
  ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 5.0f}), 0u);
  EXPECT_EQ(session.card().AnalogOutputVolts(0), before0);
  EXPECT_EQ(session.card().AnalogOutputVolts(1), before1);
  ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{1, -2.5f}), 0u);
  // Both are checked again after the second load, in case loading channel 1 released the value
  // waiting on channel 0.
  EXPECT_EQ(session.card().AnalogOutputVolts(0), before0);
  EXPECT_EQ(session.card().AnalogOutputVolts(1), before1);

  // The loads wrote registers too; clearing here leaves the strobe as the one access expected.
  session.ClearTrace();
  ASSERT_EQ(session.CallRaw(kCodeWriteSyncAO, 0), 0u);  // WriteSyncAO
  EXPECT_THAT(session.Trace(), ElementsAre(Out(4, 0xFF)));
  EXPECT_NEAR(session.card().AnalogOutputVolts(0), 5.0, step);
  EXPECT_NEAR(session.card().AnalogOutputVolts(1), -2.5, step);

  // The next value waits for the next strobe again.
  ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, -7.0f}), 0u);
  // Still the level of the last strobe, so synchronous mode outlasts an update and need not be
  // enabled again.
  EXPECT_NEAR(session.card().AnalogOutputVolts(0), 5.0, step);
  ASSERT_EQ(session.CallRaw(kCodeWriteSyncAO, 0), 0u);
  EXPECT_NEAR(session.card().AnalogOutputVolts(0), -7.0, step);
  // Nothing new was loaded for channel 1, and the strobe leaves it at its last value.
  EXPECT_NEAR(session.card().AnalogOutputVolts(1), -2.5, step);
}

// The stored SyncAO setting decides whether enabling is allowed. Switching off is accepted either
// way, and none of the calls touches the card.
TEST(SyncOutput, EnableIsRefusedUnlessTheConfigurationHasIt) {
  for (std::uint32_t sync_ao : {0u, 1u}) {
    SCOPED_TRACE(sync_ao);
    qel::DeviceSettings settings = SettingsFor(kBoardTrb610);
    settings.SyncAO = sync_ao;
    CardSession session(OneCard(kBoardTrb610, {}), settings);
    ASSERT_EQ(session.Open(), 0u);
    session.ClearTrace();
    EXPECT_EQ(session.CallRaw(kCodeEnableSyncAO, 0), 0u);
    EXPECT_EQ(session.CallRaw(kCodeEnableSyncAO, 1),
              sync_ao ? 0u : session.Error(ErrInvalidParameter));
    // 0x10000 has its low 16 bits clear, so it means off and succeeds even with SyncAO at 0, where
    // a flag read as 32 bits would be refused.
    EXPECT_EQ(session.CallRaw(kCodeEnableSyncAO, 0x10000), 0u)
        << "only the low 16 bits are the flag";
    EXPECT_THAT(session.Trace(), IsEmpty());
  }
}

// ---------------------------------------------------------------------------
// AOConfig changes the open record only.

TEST(AoConfig, CurrentLoopRangeSwitchesTheChannelToCurrent) {
  // Follows one channel from volts to current and back, checking at each stage the fields of the
  // open record and which output call is accepted.
  qel::DeviceSettings settings = SettingsFor(kBoardTrb610);
  settings.ao[0] = kBipolar10;
  CardSession session(OneCard(kBoardTrb610, {false, 5.0, 0.0, true}), settings);
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();

  ASSERT_EQ(session.Call(kCodeAOConfig, AOConfigRecord{0, 0, 20.0f, 4.0f}), 0u);
  // Changing the range alone leaves the registers as they are; the card sees the new scale with
  // the next output.
  EXPECT_THAT(session.Trace(), IsEmpty());
  // A reference into the open record, so the checks after the second AOConfig read the new values
  // through the same name.
  const qel::AoChannelSettings& ao = session.record().settings.ao[0];
  EXPECT_EQ(ao.current_high, 20.0f);
  EXPECT_EQ(ao.current_low, 4.0f);
  EXPECT_EQ(ao.voltage_high, 0.0f);
  EXPECT_EQ(ao.voltage_low, 0.0f);

  EXPECT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 1.0f}),
            session.Error(ErrInvalidChannel));
  ASSERT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{0, 20.0f}), 0u);
  // The trace was last cleared before AOConfig, so this also shows that the configuration and the
  // refused voltage call added nothing. 20 mA is held at 4095, or 0xFFF.
  EXPECT_THAT(session.Trace(), ElementsAre(Out(5, 0xFF), Out(0, 0xFF), Out(1, 0x0F)));

  // And back to volts: the current fields are cleared.
  ASSERT_EQ(session.Call(kCodeAOConfig, AOConfigRecord{0, 1, 7.5f, 0.0f}), 0u);
  EXPECT_EQ(ao.reference, 1);
  EXPECT_EQ(ao.voltage_high, 7.5f);
  EXPECT_EQ(ao.current_high, 0.0f);
  EXPECT_EQ(ao.current_low, 0.0f);
  EXPECT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{0, 10.0f}),
            session.Error(ErrInvalidChannel));

  // The registry keeps what the dialog stored.
  qel::DeviceSettings stored{};
  // ReadDeviceSettings is given no device number, so the device is chosen through this global
  // first.
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::ReadDeviceSettings(&stored), 0u);
  // Still the +/-10 V from before opening, although the open record has gone through 4-20 mA to
  // 0-7.5 V. Opening the device again would therefore start from +/-10 V.
  EXPECT_EQ(stored.ao[0].voltage_high, 10.0f);
  EXPECT_EQ(stored.ao[0].voltage_low, -10.0f);
}

// Applies each pair to both channels of one open session, so every call replaces the range before
// it, including the change from 4-20 mA back to volts.
TEST(AoConfig, AcceptsEveryOfferedPair) {
  struct Pair {
    std::uint16_t reference;
    float high;
    float low;
  };
  // With reference 0 the six pairs are a fixed list. The others show that a nonzero reference
  // takes pairs outside that list, such as 0.25 V, with a low of 0 or -high, and that 7 is
  // accepted as well as 1.
  const Pair pairs[] = {{0, 10, -10}, {0, 5, -5}, {0, 2.5f, -2.5f}, {0, 10, 0},
                        {0, 5, 0},    {0, 20, 4}, {1, 7.5f, -7.5f}, {1, 7.5f, 0},
                        {1, 10, -10}, {1, 10, 0}, {7, 0.5f, 0},     {1, 0.25f, -0.25f}};
  CardSession session(OneCard(kBoardTrb610, {}), SettingsFor(kBoardTrb610));
  ASSERT_EQ(session.Open(), 0u);
  for (const Pair& p : pairs) {
    for (std::uint16_t channel = 0; channel < 2; ++channel) {
      EXPECT_EQ(session.Call(kCodeAOConfig, AOConfigRecord{channel, p.reference, p.high, p.low}),
                0u)
          << p.reference << " " << p.high << " " << p.low;
    }
  }
}

// ---------------------------------------------------------------------------
// A D/A output wired back to an A/D input of the same card.

TEST(Loopback, VoltageWrittenIsReadBackByTheAnalogInput) {
  // Sends each voltage through both converters, so an error in either direction's scaling appears
  // as a difference between the value written and the value read.
  sim::Scenario scenario = OneCard(kBoardTrb623, {false, 10.0, -10.0, false});
  // Feeds analog input 0 from the card's own output. This has to be in the scenario before the
  // session builds the card from it.
  scenario.cards[0].Signal(0, sim::AnalogOutputSpec{0, 0});
  qel::DeviceSettings settings = SettingsFor(kBoardTrb623);
  // Reference 1 selects the bipolar coding on this board, to match the +/-10 V jumpers.
  settings.ao[0] = VoltageRange(1, 10.0f, -10.0f);
  CardSession session(scenario, settings);
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);
  constexpr std::uint16_t kBipolar10Gain = 8;
  // The input is configured with the same gain code that each read passes below.
  ASSERT_EQ(session.Call(kCodeAIConfig, AIConfigRecord{0, kBipolar10Gain}), 0u);

  // One D/A step plus one A/D step.
  const double tolerance = 20.0 / 4096 + 20.0 / 4095;
  for (float volts : {-9.5f, -5.0f, -1.25f, 0.0f, 0.3f, 2.5f, 7.77f, 9.9f}) {
    SCOPED_TRACE(volts);
    ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, volts}), 0u);
    // Far outside +/-10 V, so a read that reports success without storing a value fails the
    // comparison.
    float read = -100.0f;
    ASSERT_EQ(session.Call(kCodeAIVoltageIn, AIVoltageInRecord{0, kBipolar10Gain, 0, &read}), 0u);
    EXPECT_NEAR(read, volts, tolerance);
  }
}

}  // namespace
}  // namespace trbtest
