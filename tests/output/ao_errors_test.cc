// Refused analog output calls: the error of each check, and that a refused
// call writes nothing to the card, changes no output and no setting, and
// leaves the caller's result word alone. Also the cases where the arithmetic
// has nothing sound to give (no voltage scale, codes that do not fit).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dio/card_session.h"
#include "qeltrbs_features.h"

namespace trbtest {
namespace {

using ::testing::IsEmpty;

// Puts a simulated card into a known state, makes one call that must be refused and compares the
// card before and after. Table rows go through SetupFor, which builds settings and wiring that
// agree, and Invoke, which turns a row into its request; the fixture's test snapshots outputs and
// settings around that one call. Conditions a row cannot express, such as a null handle, a zero
// voltage scale or limits widened after opening, have tests of their own. A session must be opened
// before its calls, and its trace cleared after any preparing call, because those writes land in
// the same trace.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Lies above 4095, so it cannot pass for a converter code if a refused call stores one.
constexpr std::uint16_t kSentinel = 0xBEEF;

// One row of the refusal table. Which of arg, a and b count depends on the function; Invoke
// ignores the others, and the rows fill them with 0.
struct ErrorCase {
  // Ends up in the test's name, so it must be unique in the table and made of letters, digits and
  // underscores.
  const char* name;
  std::uint32_t board_id;
  QelFunctionCode function;  // an output or synchronous-output code
  std::uint16_t channel;
  std::uint16_t arg;  // reference (AOConfig), code (AOBinaryOut), enable (EnableSyncAO)
  float a;            // high (AOConfig), volts (AOVoltageOut, AOScale), mA (AOCurrentOut)
  float b;            // low (AOConfig)
  // The plain error number. The test passes it through session.Error before comparing, because a
  // result from an open device can carry the device number as well.
  std::uint32_t error;
  // Read for AOScale alone, where true sends a null pointer in place of the result word.
  bool null_result = false;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row is printed as raw
// bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Makes the row's one call and returns the driver's result unchanged. The result word reaches the
// driver through AOScale alone, so for the other functions the sentinel check cannot fail.
std::uint32_t Invoke(CardSession& session, const ErrorCase& c, std::uint16_t* result) {
  switch (c.function) {
    case kCodeAOConfig:
      return session.Call(kCodeAOConfig, AOConfigRecord{c.channel, c.arg, c.a, c.b});
    case kCodeAOBinaryOut:
      return session.Call(kCodeAOBinaryOut, AOBinaryOutRecord{c.channel, c.arg});
    case kCodeAOVoltageOut:
      return session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{c.channel, c.a});
    case kCodeAOScale:
      return session.Call(kCodeAOScale,
                          AOScaleRecord{c.channel, c.a, c.null_result ? nullptr : result});
    case kCodeEnableSyncAO:
      // The flag itself is the parameter of this request, not the address of a record.
      return session.CallRaw(kCodeEnableSyncAO, c.arg);
    case kCodeWriteSyncAO:
      return session.CallRaw(kCodeWriteSyncAO, 0);
    case kCodeAOCurrentOut:
      return session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{c.channel, c.a});
    default:
      // No row expects this value, so a row whose function has no case above fails instead of
      // passing unnoticed.
      return 0xFFFFFFFF;
  }
}

// TRB-610: channel 0 at +/-10 V, channel 1 on the 4-20 mA loop, no
// synchronous output. TRB-623: 0-10 V. Digital cards: nothing.
struct CardSetup {
  // What the library believes about the card. It has to agree with the scenario's jumpers, or the
  // volts put out would not be those asked for.
  qel::DeviceSettings settings;
  sim::Scenario scenario;
};
// Boards other than the two named here keep the defaults of SettingsFor and AddCard, which is
// enough for rows that expect ErrNotSupported.
CardSetup SetupFor(std::uint32_t board_id) {
  CardSetup s{SettingsFor(board_id), {}};
  sim::CardSpec& card = s.scenario.AddCard(0, board_id);
  if (board_id == kBoardTrb610) {
    // The third and fourth values are voltage high and low, the last two current high and low. A
    // voltage high of 0 together with 20 and 4 mA is what makes channel 1 a current channel.
    s.settings.ao[0] = {0, 0, 10.0f, -10.0f, 0.0f, 0.0f};
    s.settings.ao[1] = {0, 0, 0.0f, 0.0f, 20.0f, 4.0f};
    card.jumpers.ao = {sim::AoJumpers{false, 10.0, -10.0, false},
                       sim::AoJumpers{false, 5.0, 0.0, true}};
  } else if (board_id == kBoardTrb623) {
    s.settings.ao[0] = {0, 0, 10.0f, 0.0f, 0.0f, 0.0f};
    card.jumpers.ao[0] = sim::AoJumpers{false, 10.0, 0.0, false};
  }
  return s;
}

struct Outputs {
  double volts[2];
  double milliamps[2];
  // Compares the doubles exactly. That is intended: a refused call writes nothing, so not even the
  // last bit may move.
  bool operator==(const Outputs&) const = default;
};
Outputs OutputsOf(const sim::Card& card) {
  return {{card.AnalogOutputVolts(0), card.AnalogOutputVolts(1)},
          {card.AnalogOutputMilliamps(0), card.AnalogOutputMilliamps(1)}};
}

class AoRefusal : public ::testing::TestWithParam<ErrorCase> {};

// The order matters: move the outputs, take the snapshots, clear the trace, then make the refused
// call. A snapshot taken earlier would count the preparing writes as changes.
TEST_P(AoRefusal, ReturnsTheErrorAndChangesNothing) {
  const ErrorCase& c = GetParam();
  CardSetup setup = SetupFor(c.board_id);
  CardSession session(setup.scenario, setup.settings);
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);

  // Put the outputs somewhere other than their power-on level first.
  if (c.board_id == kBoardTrb610) {
    // 3.3 V on +/-10 V is code 2723 and 9 mA on the loop is code 1280, so a stray write of 0,
    // mid-scale or full scale would show.
    ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 3.3f}), 0u);
    ASSERT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{1, 9.0f}), 0u);
  } else if (c.board_id == kBoardTrb623) {
    ASSERT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 4.4f}), 0u);
  }
  // A copy, since the record inside the session is the very thing the refused call might change.
  const qel::DeviceSettings settings_before = session.record().settings;
  const Outputs outputs_before = OutputsOf(session.card());
  // Drops the register writes of opening and of the preparing outputs, so that an empty trace
  // speaks for the refused call alone.
  session.ClearTrace();

  std::uint16_t result = kSentinel;
  EXPECT_EQ(Invoke(session, c, &result), session.Error(c.error));
  EXPECT_THAT(session.Trace(), IsEmpty());
  EXPECT_EQ(OutputsOf(session.card()), outputs_before);
  EXPECT_TRUE(settings_before == session.record().settings);
  EXPECT_EQ(result, kSentinel);
}

// Several rows sit just past a limit: 10.0001 is not the offered 10, -10.001 V is below -10 and
// 4096 is one above the largest code. ConfigBoardBeforeChannel has two faults, a board without
// AOConfig and channel 9, and so fixes the order of the checks: the board's error wins. The NaN
// rows matter because every ordered comparison with NaN is false, so a check written as "refuse if
// below low or above high" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, AoRefusal,
    ::testing::Values(
        // AOConfig: TRB-610 only, channels 0 and 1, the offered pairs only.
        ErrorCase{"ConfigOnTrb623", kBoardTrb623, kCodeAOConfig, 0, 0, 10, 0, ErrNotSupported},
        ErrorCase{"ConfigOnTrb640", kBoardTrb640, kCodeAOConfig, 0, 0, 10, 0, ErrNotSupported},
        ErrorCase{"ConfigChannel2", kBoardTrb610, kCodeAOConfig, 2, 0, 10, -10, ErrInvalidChannel},
        ErrorCase{"ConfigBoardBeforeChannel", kBoardTrb623, kCodeAOConfig, 9, 0, 10, 0,
                  ErrNotSupported},
        ErrorCase{"InternalNotOffered", kBoardTrb610, kCodeAOConfig, 0, 0, 10, -5, ErrInvalidRange},
        ErrorCase{"InternalNotOfferedLoop", kBoardTrb610, kCodeAOConfig, 0, 0, 20, 0,
                  ErrInvalidRange},
        ErrorCase{"InternalNearlyOffered", kBoardTrb610, kCodeAOConfig, 0, 0, 10.0001f, -10,
                  ErrInvalidRange},
        ErrorCase{"InternalNaN", kBoardTrb610, kCodeAOConfig, 0, 0, kNaN, -10, ErrInvalidRange},
        ErrorCase{"ExternalAbove10", kBoardTrb610, kCodeAOConfig, 0, 1, 10.5f, 0, ErrInvalidRange},
        ErrorCase{"ExternalBelowMinus10", kBoardTrb610, kCodeAOConfig, 1, 1, 10, -10.5f,
                  ErrInvalidRange},
        ErrorCase{"ExternalAsymmetric", kBoardTrb610, kCodeAOConfig, 0, 1, 5, -2, ErrInvalidRange},
        ErrorCase{"ExternalEmpty", kBoardTrb610, kCodeAOConfig, 0, 1, 0, 0, ErrInvalidRange},
        ErrorCase{"ExternalReversed", kBoardTrb610, kCodeAOConfig, 0, 1, -5, 5, ErrInvalidRange},
        ErrorCase{"ExternalLoopPair", kBoardTrb610, kCodeAOConfig, 0, 1, 20, 4, ErrInvalidRange},
        ErrorCase{"ExternalNaNHigh", kBoardTrb610, kCodeAOConfig, 0, 1, kNaN, 0, ErrInvalidRange},
        ErrorCase{"ExternalNaNLow", kBoardTrb610, kCodeAOConfig, 0, 1, 5, kNaN, ErrInvalidRange},
        ErrorCase{"ExternalInfinity", kBoardTrb610, kCodeAOConfig, 0, 1,
                  std::numeric_limits<float>::infinity(), 0, ErrInvalidRange},
        // AOBinaryOut.
        ErrorCase{"Binary4096", kBoardTrb610, kCodeAOBinaryOut, 0, 4096, 0, 0, ErrInvalidParameter},
        ErrorCase{"BinaryFFFF", kBoardTrb623, kCodeAOBinaryOut, 0, 0xFFFF, 0, 0,
                  ErrInvalidParameter},
        ErrorCase{"BinaryChannel2", kBoardTrb610, kCodeAOBinaryOut, 2, 100, 0, 0,
                  ErrInvalidChannel},
        ErrorCase{"BinaryTrb623Channel1", kBoardTrb623, kCodeAOBinaryOut, 1, 100, 0, 0,
                  ErrInvalidChannel},
        ErrorCase{"BinaryOnTrb630", kBoardTrb630, kCodeAOBinaryOut, 0, 100, 0, 0, ErrNotSupported},
        // AOVoltageOut.
        ErrorCase{"VoltsAboveRange", kBoardTrb610, kCodeAOVoltageOut, 0, 0, 10.5f, 0,
                  ErrOutOfRange},
        ErrorCase{"VoltsBelowRange", kBoardTrb610, kCodeAOVoltageOut, 0, 0, -10.001f, 0,
                  ErrOutOfRange},
        ErrorCase{"VoltsNaN", kBoardTrb610, kCodeAOVoltageOut, 0, 0, kNaN, 0, ErrOutOfRange},
        ErrorCase{"VoltsOnCurrentChannel", kBoardTrb610, kCodeAOVoltageOut, 1, 0, 1.0f, 0,
                  ErrInvalidChannel},
        ErrorCase{"VoltsChannel2", kBoardTrb610, kCodeAOVoltageOut, 2, 0, 1.0f, 0,
                  ErrInvalidChannel},
        ErrorCase{"VoltsTrb623Below", kBoardTrb623, kCodeAOVoltageOut, 0, 0, -0.1f, 0,
                  ErrOutOfRange},
        ErrorCase{"VoltsTrb623Above", kBoardTrb623, kCodeAOVoltageOut, 0, 0, 10.1f, 0,
                  ErrOutOfRange},
        ErrorCase{"VoltsOnTrb620", kBoardTrb620, kCodeAOVoltageOut, 0, 0, 1.0f, 0, ErrNotSupported},
        // AOScale.
        ErrorCase{"ScaleChannel2", kBoardTrb610, kCodeAOScale, 2, 0, 1.0f, 0, ErrInvalidChannel},
        ErrorCase{"ScaleOnTrb650", kBoardTrb650, kCodeAOScale, 0, 0, 1.0f, 0, ErrNotSupported},
        ErrorCase{"ScaleNullResult", kBoardTrb610, kCodeAOScale, 0, 0, 1.0f, 0, ErrInvalidParameter,
                  true},
        ErrorCase{"ScaleNaN", kBoardTrb610, kCodeAOScale, 0, 0, kNaN, 0, ErrOutOfRange},
        // A current-loop channel has no voltage scale (its voltage high is 0).
        ErrorCase{"ScaleOnCurrentChannel", kBoardTrb610, kCodeAOScale, 1, 0, 1.0f, 0,
                  ErrInvalidChannel},
        // AOCurrentOut.
        ErrorCase{"LoopBelow4mA", kBoardTrb610, kCodeAOCurrentOut, 1, 0, 3.9f, 0, ErrOutOfRange},
        ErrorCase{"LoopAbove20mA", kBoardTrb610, kCodeAOCurrentOut, 1, 0, 20.1f, 0, ErrOutOfRange},
        ErrorCase{"LoopNaN", kBoardTrb610, kCodeAOCurrentOut, 1, 0, kNaN, 0, ErrOutOfRange},
        ErrorCase{"LoopOnVoltageChannel", kBoardTrb610, kCodeAOCurrentOut, 0, 0, 10.0f, 0,
                  ErrInvalidChannel},
        ErrorCase{"LoopChannel2", kBoardTrb610, kCodeAOCurrentOut, 2, 0, 10.0f, 0,
                  ErrInvalidChannel},
        ErrorCase{"LoopOnTrb623", kBoardTrb623, kCodeAOCurrentOut, 0, 0, 10.0f, 0, ErrNotSupported},
        // Synchronous output.
        ErrorCase{"SyncNotConfigured", kBoardTrb610, kCodeEnableSyncAO, 0, 1, 0, 0,
                  ErrInvalidParameter},
        ErrorCase{"EnableSyncOnTrb623", kBoardTrb623, kCodeEnableSyncAO, 0, 0, 0, 0,
                  ErrNotSupported},
        ErrorCase{"WriteSyncOnTrb623", kBoardTrb623, kCodeWriteSyncAO, 0, 0, 0, 0, ErrNotSupported},
        ErrorCase{"WriteSyncOnTrb620", kBoardTrb620, kCodeWriteSyncAO, 0, 0, 0, 0,
                  ErrNotSupported}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls DriverProc directly, since a CardSession supplies a handle of its own. Each record is
// valid for its request, so the null handle is the one reason to refuse. The result is a plain 3,
// without the 8192 that device 1 adds in CarryTheDeviceNumber.
TEST(AoRefusal, NullHandleIsRefusedBareByEveryOperation) {
  std::uint16_t code = kSentinel;
  const AOConfigRecord config{0, 0, 10, -10};
  const AOBinaryOutRecord binary{0, 1};
  const AOVoltageOutRecord volts{0, 1.0f};
  const AOScaleRecord scale{0, 1.0f, &code};
  const AOCurrentOutRecord current{0, 10.0f};
  EXPECT_EQ(DriverProc(0, 0, kCodeAOConfig, 0, reinterpret_cast<std::uintptr_t>(&config)), 3u);
  EXPECT_EQ(DriverProc(0, 0, kCodeAOBinaryOut, 0, reinterpret_cast<std::uintptr_t>(&binary)), 3u);
  EXPECT_EQ(DriverProc(0, 0, kCodeAOVoltageOut, 0, reinterpret_cast<std::uintptr_t>(&volts)), 3u);
  EXPECT_EQ(DriverProc(0, 0, kCodeAOScale, 0, reinterpret_cast<std::uintptr_t>(&scale)), 3u);
  // The last parameter is the enable flag here, where the calls above pass a record's address.
  EXPECT_EQ(DriverProc(0, 0, kCodeEnableSyncAO, 0, 1), 3u);
  EXPECT_EQ(DriverProc(0, 0, kCodeWriteSyncAO, 0, 0), 3u);
  EXPECT_EQ(DriverProc(0, 0, kCodeAOCurrentOut, 0, reinterpret_cast<std::uintptr_t>(&current)), 3u);
  EXPECT_EQ(code, kSentinel);
}

// ---------------------------------------------------------------------------
// No voltage scale: the code arithmetic divides by the voltage high, which
// is 0 on a never configured channel or on a TRB-623 whose stored range
// truncates to 0. Such channels are refused instead of producing a code
// from a division by zero.

TEST(NoVoltageScale, UnconfiguredTrb610ChannelIsRefused) {
  // Starts from a working TRB-610 so that the cleared channel is the only difference.
  CardSetup setup = SetupFor(kBoardTrb610);
  setup.settings.ao[0] = {};  // nothing stored for channel 0
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();

  std::uint16_t code = kSentinel;
  // With a voltage high of 0 the scaling would compute 0/0, which is NaN and has no code.
  EXPECT_EQ(session.Call(kCodeAOScale, AOScaleRecord{0, 0.0f, &code}),
            session.Error(ErrInvalidChannel));
  EXPECT_EQ(code, kSentinel);
  // 0 V lies within the empty range 0..0, so only the missing scale stops it.
  EXPECT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 0.0f}),
            session.Error(ErrInvalidChannel));
  EXPECT_THAT(session.Trace(), IsEmpty());
}

TEST(NoVoltageScale, Trb623RangeStoredBelowOneVoltIsRefused) {
  // The stored text keeps whole volts: 0.5 V comes back as 0.
  CardSetup setup = SetupFor(kBoardTrb623);
  // Half a volt is a range the settings structure can hold, but the text form it passes through on
  // the way to the open record cannot.
  setup.settings.ao[0] = {0, 0, 0.5f, 0.0f, 0.0f, 0.0f};
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  // Guards the premise: if the fraction survived, the calls below would meet a usable scale and
  // this test would say nothing about a zero one.
  ASSERT_EQ(session.record().settings.ao[0].voltage_high, 0.0f);
  session.ClearTrace();

  std::uint16_t code = kSentinel;
  EXPECT_EQ(session.Call(kCodeAOScale, AOScaleRecord{0, 0.0f, &code}),
            session.Error(ErrInvalidChannel));
  EXPECT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, 0.0f}),
            session.Error(ErrInvalidChannel));
  EXPECT_EQ(code, kSentinel);
  EXPECT_THAT(session.Trace(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Codes that do not fit the converter. AOCurrentOut always scales over
// 4-20 mA, but the channel's limits can be set wider (DeviceSetProperty does
// not check them); a current outside 4-20 mA then gives a code outside
// 0-4095, which is refused rather than written modulo 4096 or 65536.

TEST(CodeOutOfReach, LoopCurrentOutsideFourToTwentyIsRefused) {
  CardSetup setup = SetupFor(kBoardTrb610);
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  // The limits 2 and 300 mA take in every current tried below, so the range check lets them pass
  // and the check on the code has to refuse them. That is why the error is ErrInvalidParameter and
  // not ErrOutOfRange.
  AoChannelRangeRecord wide{0, 0, 1, 1, 300.0f, 2.0f};
  ASSERT_EQ(
      session.Call(kCodeDeviceSetProperty,
                   DeviceSetPropertyRecord{QEL_PROPERTY_AO_CHANNEL_RANGE, sizeof wide, &wide}),
      0u);
  // 12 mA is code 2048, away from both ends, so a wrapped code written by mistake would move the
  // output visibly.
  ASSERT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{1, 12.0f}), 0u);
  const double before = session.card().AnalogOutputMilliamps(1);
  session.ClearTrace();

  // 260 mA would be code 65536, whose low 16 bits are 0 (4 mA).
  for (float ma : {260.0f, 100.0f, 20.5f, 3.0f, 2.0f}) {
    // The code is (mA - 4) x 256. 100 mA gives 24576, which is 6 x 4096 and would wrap to 0; 20.5
    // mA gives 4224; 3 and 2 mA give -256 and -512.
    SCOPED_TRACE(ma);
    EXPECT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{1, ma}),
              session.Error(ErrInvalidParameter));
  }
  EXPECT_THAT(session.Trace(), IsEmpty());
  EXPECT_EQ(session.card().AnalogOutputMilliamps(1), before);
  // The ends of 4-20 mA still work.
  EXPECT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{1, 20.0f}), 0u);
  EXPECT_EQ(session.Call(kCodeAOCurrentOut, AOCurrentOutRecord{1, 4.0f}), 0u);
}

TEST(CodeOutOfReach, Trb623BipolarRangeWiderBelowThanAboveIsRefusedBelowTheCard) {
  // A bipolar TRB-623 range whose low end lies below -high reaches codes
  // below 0 there.
  CardSetup setup = SetupFor(kBoardTrb623);
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  // High 5 V and low -10 V. The code is volts x 2048 / 5 + 2048, so the low end that still has a
  // code is -5 V, although the range goes on to -10 V.
  AoChannelRangeRecord odd{0, 1, 0, 0, 5.0f, -10.0f};
  ASSERT_EQ(session.Call(kCodeDeviceSetProperty,
                         DeviceSetPropertyRecord{QEL_PROPERTY_AO_CHANNEL_RANGE, sizeof odd, &odd}),
            0u);
  session.ClearTrace();
  // -8 V is inside the range but computes to -1228.8, below code 0.
  EXPECT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, -8.0f}),
            session.Error(ErrInvalidParameter));
  EXPECT_THAT(session.Trace(), IsEmpty());
  // -5 V computes to exactly 0, the lowest code, and is accepted under the same odd range.
  EXPECT_EQ(session.Call(kCodeAOVoltageOut, AOVoltageOutRecord{0, -5.0f}), 0u);
}

// Uses device 1 because its number shows in the result: 8192 is added to the error.
TEST(AoErrors, CarryTheDeviceNumber) {
  sim::Scenario scenario;
  scenario.AddCard(1, kBoardTrb610);
  CardSession session(scenario, SettingsFor(kBoardTrb610), 1);
  ASSERT_EQ(session.Open(), 0u);
  // 10 is ErrInvalidParameter, for a code one above 4095.
  EXPECT_EQ(session.Call(kCodeAOBinaryOut, AOBinaryOutRecord{0, 4096}), 8192u + 10u);
  // Goes through the exported function instead of a request record; 32 is ErrInvalidRange, for a
  // pair that is not offered.
  EXPECT_EQ(AOConfig(session.handle(), 0, 0, 10, -5), 8192u + 32u);
}

}  // namespace
}  // namespace trbtest
