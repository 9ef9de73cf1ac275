// Refused analog output calls: the error of each check, and that a refused
// call writes nothing to the card, changes no output and no setting, and
// leaves the caller's result word alone. Also the cases where the arithmetic
// has nothing sound to give (no voltage scale, codes that do not fit).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dio/card_session.h"
#include "qeltrbs_features.h"

namespace trbtest {
namespace {

using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint16_t kSentinel = 0xBEEF;

struct ErrorCase {
  const char* name;
  std::uint32_t board_id;
  std::uint16_t function;  // DriverProc code: 14, 15, 16, 17, 90, 91 or 92
  std::uint16_t channel;
  std::uint16_t arg;  // reference (14), code (15), enable (90)
  float a;            // high (14), volts (16, 17), mA (92)
  float b;            // low (14)
  std::uint32_t error;
  bool null_result = false;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

std::uint32_t Invoke(CardSession& session, const ErrorCase& c, std::uint16_t* result) {
  switch (c.function) {
    case 14:
      return session.Call(14, AOConfigRecord{c.channel, c.arg, c.a, c.b});
    case 15:
      return session.Call(15, AOBinaryOutRecord{c.channel, c.arg});
    case 16:
      return session.Call(16, AOVoltageOutRecord{c.channel, c.a});
    case 17:
      return session.Call(17, AOScaleRecord{c.channel, c.a, c.null_result ? nullptr : result});
    case 90:
      return session.CallRaw(90, c.arg);
    case 91:
      return session.CallRaw(91, 0);
    case 92:
      return session.Call(92, AOCurrentOutRecord{c.channel, c.a});
    default:
      return 0xFFFFFFFF;
  }
}

// TRB-610: channel 0 at +/-10 V, channel 1 on the 4-20 mA loop, no
// synchronous output. TRB-623: 0-10 V. Digital cards: nothing.
struct CardSetup {
  qel::DeviceSettings settings;
  sim::Scenario scenario;
};
CardSetup SetupFor(std::uint32_t board_id) {
  CardSetup s{SettingsFor(board_id), {}};
  sim::CardSpec& card = s.scenario.AddCard(0, board_id);
  if (board_id == qel::kTrb610) {
    s.settings.ao[0] = {0, 0, 10.0f, -10.0f, 0.0f, 0.0f};
    s.settings.ao[1] = {0, 0, 0.0f, 0.0f, 20.0f, 4.0f};
    card.jumpers.ao = {sim::AoJumpers{false, 10.0, -10.0, false},
                       sim::AoJumpers{false, 5.0, 0.0, true}};
  } else if (board_id == qel::kTrb623) {
    s.settings.ao[0] = {0, 0, 10.0f, 0.0f, 0.0f, 0.0f};
    card.jumpers.ao[0] = sim::AoJumpers{false, 10.0, 0.0, false};
  }
  return s;
}

struct Outputs {
  double volts[2];
  double milliamps[2];
  bool operator==(const Outputs&) const = default;
};
Outputs OutputsOf(const sim::Card& card) {
  return {{card.AnalogOutputVolts(0), card.AnalogOutputVolts(1)},
          {card.AnalogOutputMilliamps(0), card.AnalogOutputMilliamps(1)}};
}

class AoRefusal : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AoRefusal, ReturnsTheErrorAndChangesNothing) {
  const ErrorCase& c = GetParam();
  CardSetup setup = SetupFor(c.board_id);
  CardSession session(setup.scenario, setup.settings);
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);

  // Put the outputs somewhere other than their power-on level first.
  if (c.board_id == qel::kTrb610) {
    ASSERT_EQ(session.Call(16, AOVoltageOutRecord{0, 3.3f}), 0u);
    ASSERT_EQ(session.Call(92, AOCurrentOutRecord{1, 9.0f}), 0u);
  } else if (c.board_id == qel::kTrb623) {
    ASSERT_EQ(session.Call(16, AOVoltageOutRecord{0, 4.4f}), 0u);
  }
  const qel::DeviceSettings settings_before = session.record().settings;
  const Outputs outputs_before = OutputsOf(session.card());
  session.ClearTrace();

  std::uint16_t result = kSentinel;
  EXPECT_EQ(Invoke(session, c, &result), session.Error(c.error));
  EXPECT_THAT(session.Trace(), IsEmpty());
  EXPECT_EQ(OutputsOf(session.card()), outputs_before);
  EXPECT_EQ(std::memcmp(&settings_before, &session.record().settings, sizeof settings_before), 0);
  EXPECT_EQ(result, kSentinel);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AoRefusal,
    ::testing::Values(
        // AOConfig: TRB-610 only, channels 0 and 1, the offered pairs only.
        ErrorCase{"ConfigOnTrb623", qel::kTrb623, 14, 0, 0, 10, 0, ErrNotSupported},
        ErrorCase{"ConfigOnTrb640", qel::kTrb640, 14, 0, 0, 10, 0, ErrNotSupported},
        ErrorCase{"ConfigChannel2", qel::kTrb610, 14, 2, 0, 10, -10, ErrInvalidChannel},
        ErrorCase{"ConfigBoardBeforeChannel", qel::kTrb623, 14, 9, 0, 10, 0, ErrNotSupported},
        ErrorCase{"InternalNotOffered", qel::kTrb610, 14, 0, 0, 10, -5, ErrInvalidRange},
        ErrorCase{"InternalNotOfferedLoop", qel::kTrb610, 14, 0, 0, 20, 0, ErrInvalidRange},
        ErrorCase{"InternalNearlyOffered", qel::kTrb610, 14, 0, 0, 10.0001f, -10, ErrInvalidRange},
        ErrorCase{"InternalNaN", qel::kTrb610, 14, 0, 0, kNaN, -10, ErrInvalidRange},
        ErrorCase{"ExternalAbove10", qel::kTrb610, 14, 0, 1, 10.5f, 0, ErrInvalidRange},
        ErrorCase{"ExternalBelowMinus10", qel::kTrb610, 14, 1, 1, 10, -10.5f, ErrInvalidRange},
        ErrorCase{"ExternalAsymmetric", qel::kTrb610, 14, 0, 1, 5, -2, ErrInvalidRange},
        ErrorCase{"ExternalEmpty", qel::kTrb610, 14, 0, 1, 0, 0, ErrInvalidRange},
        ErrorCase{"ExternalReversed", qel::kTrb610, 14, 0, 1, -5, 5, ErrInvalidRange},
        ErrorCase{"ExternalLoopPair", qel::kTrb610, 14, 0, 1, 20, 4, ErrInvalidRange},
        ErrorCase{"ExternalNaNHigh", qel::kTrb610, 14, 0, 1, kNaN, 0, ErrInvalidRange},
        ErrorCase{"ExternalNaNLow", qel::kTrb610, 14, 0, 1, 5, kNaN, ErrInvalidRange},
        ErrorCase{"ExternalInfinity", qel::kTrb610, 14, 0, 1,
                  std::numeric_limits<float>::infinity(), 0, ErrInvalidRange},
        // AOBinaryOut.
        ErrorCase{"Binary4096", qel::kTrb610, 15, 0, 4096, 0, 0, ErrInvalidParameter},
        ErrorCase{"BinaryFFFF", qel::kTrb623, 15, 0, 0xFFFF, 0, 0, ErrInvalidParameter},
        ErrorCase{"BinaryChannel2", qel::kTrb610, 15, 2, 100, 0, 0, ErrInvalidChannel},
        ErrorCase{"BinaryTrb623Channel1", qel::kTrb623, 15, 1, 100, 0, 0, ErrInvalidChannel},
        ErrorCase{"BinaryOnTrb630", qel::kTrb630, 15, 0, 100, 0, 0, ErrNotSupported},
        // AOVoltageOut.
        ErrorCase{"VoltsAboveRange", qel::kTrb610, 16, 0, 0, 10.5f, 0, ErrOutOfRange},
        ErrorCase{"VoltsBelowRange", qel::kTrb610, 16, 0, 0, -10.001f, 0, ErrOutOfRange},
        ErrorCase{"VoltsNaN", qel::kTrb610, 16, 0, 0, kNaN, 0, ErrOutOfRange},
        ErrorCase{"VoltsOnCurrentChannel", qel::kTrb610, 16, 1, 0, 1.0f, 0, ErrInvalidChannel},
        ErrorCase{"VoltsChannel2", qel::kTrb610, 16, 2, 0, 1.0f, 0, ErrInvalidChannel},
        ErrorCase{"VoltsTrb623Below", qel::kTrb623, 16, 0, 0, -0.1f, 0, ErrOutOfRange},
        ErrorCase{"VoltsTrb623Above", qel::kTrb623, 16, 0, 0, 10.1f, 0, ErrOutOfRange},
        ErrorCase{"VoltsOnTrb620", qel::kTrb620, 16, 0, 0, 1.0f, 0, ErrNotSupported},
        // AOScale.
        ErrorCase{"ScaleChannel2", qel::kTrb610, 17, 2, 0, 1.0f, 0, ErrInvalidChannel},
        ErrorCase{"ScaleOnTrb650", qel::kTrb650, 17, 0, 0, 1.0f, 0, ErrNotSupported},
        ErrorCase{"ScaleNullResult", qel::kTrb610, 17, 0, 0, 1.0f, 0, ErrInvalidParameter, true},
        ErrorCase{"ScaleNaN", qel::kTrb610, 17, 0, 0, kNaN, 0, ErrOutOfRange},
        // A current-loop channel has no voltage scale (its voltage high is 0).
        ErrorCase{"ScaleOnCurrentChannel", qel::kTrb610, 17, 1, 0, 1.0f, 0, ErrInvalidChannel},
        // AOCurrentOut.
        ErrorCase{"LoopBelow4mA", qel::kTrb610, 92, 1, 0, 3.9f, 0, ErrOutOfRange},
        ErrorCase{"LoopAbove20mA", qel::kTrb610, 92, 1, 0, 20.1f, 0, ErrOutOfRange},
        ErrorCase{"LoopNaN", qel::kTrb610, 92, 1, 0, kNaN, 0, ErrOutOfRange},
        ErrorCase{"LoopOnVoltageChannel", qel::kTrb610, 92, 0, 0, 10.0f, 0, ErrInvalidChannel},
        ErrorCase{"LoopChannel2", qel::kTrb610, 92, 2, 0, 10.0f, 0, ErrInvalidChannel},
        ErrorCase{"LoopOnTrb623", qel::kTrb623, 92, 0, 0, 10.0f, 0, ErrNotSupported},
        // Synchronous output.
        ErrorCase{"SyncNotConfigured", qel::kTrb610, 90, 0, 1, 0, 0, ErrInvalidParameter},
        ErrorCase{"EnableSyncOnTrb623", qel::kTrb623, 90, 0, 0, 0, 0, ErrNotSupported},
        ErrorCase{"WriteSyncOnTrb623", qel::kTrb623, 91, 0, 0, 0, 0, ErrNotSupported},
        ErrorCase{"WriteSyncOnTrb620", qel::kTrb620, 91, 0, 0, 0, 0, ErrNotSupported}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AoRefusal, NullHandleIsRefusedBareByEveryOperation) {
  std::uint16_t code = kSentinel;
  const AOConfigRecord config{0, 0, 10, -10};
  const AOBinaryOutRecord binary{0, 1};
  const AOVoltageOutRecord volts{0, 1.0f};
  const AOScaleRecord scale{0, 1.0f, &code};
  const AOCurrentOutRecord current{0, 10.0f};
  EXPECT_EQ(DriverProc(0, 0, 14, 0, reinterpret_cast<std::uintptr_t>(&config)), 3u);
  EXPECT_EQ(DriverProc(0, 0, 15, 0, reinterpret_cast<std::uintptr_t>(&binary)), 3u);
  EXPECT_EQ(DriverProc(0, 0, 16, 0, reinterpret_cast<std::uintptr_t>(&volts)), 3u);
  EXPECT_EQ(DriverProc(0, 0, 17, 0, reinterpret_cast<std::uintptr_t>(&scale)), 3u);
  EXPECT_EQ(DriverProc(0, 0, 90, 0, 1), 3u);
  EXPECT_EQ(DriverProc(0, 0, 91, 0, 0), 3u);
  EXPECT_EQ(DriverProc(0, 0, 92, 0, reinterpret_cast<std::uintptr_t>(&current)), 3u);
  EXPECT_EQ(code, kSentinel);
}

// ---------------------------------------------------------------------------
// No voltage scale: the code arithmetic divides by the voltage high, which
// is 0 on a never configured channel or on a TRB-623 whose stored range
// truncates to 0. Such channels are refused instead of producing a code
// from a division by zero.

TEST(NoVoltageScale, UnconfiguredTrb610ChannelIsRefused) {
  CardSetup setup = SetupFor(qel::kTrb610);
  setup.settings.ao[0] = {};  // nothing stored for channel 0
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();

  std::uint16_t code = kSentinel;
  EXPECT_EQ(session.Call(17, AOScaleRecord{0, 0.0f, &code}), session.Error(ErrInvalidChannel));
  EXPECT_EQ(code, kSentinel);
  // 0 V lies within the empty range 0..0, so only the missing scale stops it.
  EXPECT_EQ(session.Call(16, AOVoltageOutRecord{0, 0.0f}), session.Error(ErrInvalidChannel));
  EXPECT_THAT(session.Trace(), IsEmpty());
}

TEST(NoVoltageScale, Trb623RangeStoredBelowOneVoltIsRefused) {
  // The stored text keeps whole volts: 0.5 V comes back as 0.
  CardSetup setup = SetupFor(qel::kTrb623);
  setup.settings.ao[0] = {0, 0, 0.5f, 0.0f, 0.0f, 0.0f};
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.record().settings.ao[0].voltage_high, 0.0f);
  session.ClearTrace();

  std::uint16_t code = kSentinel;
  EXPECT_EQ(session.Call(17, AOScaleRecord{0, 0.0f, &code}), session.Error(ErrInvalidChannel));
  EXPECT_EQ(session.Call(16, AOVoltageOutRecord{0, 0.0f}), session.Error(ErrInvalidChannel));
  EXPECT_EQ(code, kSentinel);
  EXPECT_THAT(session.Trace(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Codes that do not fit the converter. AOCurrentOut always scales over
// 4-20 mA, but the channel's limits can be set wider (DeviceSetProperty does
// not check them); a current outside 4-20 mA then gives a code outside
// 0-4095, which is refused rather than written modulo 4096 or 65536.

TEST(CodeOutOfReach, LoopCurrentOutsideFourToTwentyIsRefused) {
  CardSetup setup = SetupFor(qel::kTrb610);
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  AoChannelRangeRecord wide{0, 0, 1, 1, 300.0f, 2.0f};
  ASSERT_EQ(
      session.Call(108, DeviceSetPropertyRecord{QEL_PROPERTY_AO_CHANNEL_RANGE, sizeof wide, &wide}),
      0u);
  ASSERT_EQ(session.Call(92, AOCurrentOutRecord{1, 12.0f}), 0u);
  const double before = session.card().AnalogOutputMilliamps(1);
  session.ClearTrace();

  // 260 mA would be code 65536, whose low 16 bits are 0 (4 mA).
  for (float ma : {260.0f, 100.0f, 20.5f, 3.0f, 2.0f}) {
    SCOPED_TRACE(ma);
    EXPECT_EQ(session.Call(92, AOCurrentOutRecord{1, ma}), session.Error(ErrInvalidParameter));
  }
  EXPECT_THAT(session.Trace(), IsEmpty());
  EXPECT_EQ(session.card().AnalogOutputMilliamps(1), before);
  // The ends of 4-20 mA still work.
  EXPECT_EQ(session.Call(92, AOCurrentOutRecord{1, 20.0f}), 0u);
  EXPECT_EQ(session.Call(92, AOCurrentOutRecord{1, 4.0f}), 0u);
}

TEST(CodeOutOfReach, Trb623BipolarRangeWiderBelowThanAboveIsRefusedBelowTheCard) {
  // A bipolar TRB-623 range whose low end lies below -high reaches codes
  // below 0 there.
  CardSetup setup = SetupFor(qel::kTrb623);
  CardSession session(setup.scenario, setup.settings);
  ASSERT_EQ(session.Open(), 0u);
  AoChannelRangeRecord odd{0, 1, 0, 0, 5.0f, -10.0f};
  ASSERT_EQ(
      session.Call(108, DeviceSetPropertyRecord{QEL_PROPERTY_AO_CHANNEL_RANGE, sizeof odd, &odd}),
      0u);
  session.ClearTrace();
  EXPECT_EQ(session.Call(16, AOVoltageOutRecord{0, -8.0f}), session.Error(ErrInvalidParameter));
  EXPECT_THAT(session.Trace(), IsEmpty());
  EXPECT_EQ(session.Call(16, AOVoltageOutRecord{0, -5.0f}), 0u);
}

TEST(AoErrors, CarryTheDeviceNumber) {
  sim::Scenario scenario;
  scenario.AddCard(1, qel::kTrb610);
  CardSession session(scenario, SettingsFor(qel::kTrb610), 1);
  ASSERT_EQ(session.Open(), 0u);
  EXPECT_EQ(session.Call(15, AOBinaryOutRecord{0, 4096}), 8192u + 10u);
  EXPECT_EQ(AOConfig(session.handle(), 0, 0, 10, -5), 8192u + 32u);
}

}  // namespace
}  // namespace trbtest
