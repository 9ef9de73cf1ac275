// Port directions of the programmable cards: the control words and register
// sequences written at the first open and on every change, and the codes
// DioGetConfig reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dio/card_session.h"

namespace trbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Codes6 = std::array<std::uint16_t, 6>;

sim::Scenario OneCard(std::uint32_t board_id) {
  sim::Scenario scenario;
  scenario.AddCard(0, board_id, 0x300);
  return scenario;
}

qel::DeviceSettings WithDirections(std::uint32_t board_id, const Codes6& codes) {
  qel::DeviceSettings settings = SettingsFor(board_id);
  for (int i = 0; i < 6; ++i) settings.DigPortCfg[i] = codes[i];
  return settings;
}

// ---------------------------------------------------------------------------
// TRB-640: output gate off, output-enable mask, both 8255 control words,
// gate on.

struct Trb640Case {
  Codes6 codes;
  std::uint8_t enable_mask;
  std::uint8_t control0;
  std::uint8_t control1;
};

class Trb640Programming : public ::testing::TestWithParam<Trb640Case> {};

TEST_P(Trb640Programming, FirstOpenWritesGateMaskControlWordsGate) {
  const Trb640Case& c = GetParam();
  CardSession session(OneCard(kBoardTrb640), WithDirections(kBoardTrb640, c.codes));
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(9, 0x00), Out(8, c.enable_mask), Out(3, c.control0),
                                           Out(7, c.control1), Out(9, 0xFF)));
}

TEST_P(Trb640Programming, SetPortModeReprogramsBothGroups) {
  // Start from all inputs and set the codes one port at a time: the last
  // change writes the full sequence for the final configuration.
  const Trb640Case& c = GetParam();
  CardSession session(OneCard(kBoardTrb640), WithDirections(kBoardTrb640, Codes6{}));
  ASSERT_EQ(session.Open(), 0u);
  for (std::uint16_t port = 0; port < 6; ++port) {
    session.ClearTrace();
    ASSERT_EQ(session.Call(kCodeDioSetPortMode, DioSetPortModeRecord{port, c.codes[port]}), 0u);
  }
  EXPECT_THAT(session.Trace(), ElementsAre(Out(9, 0x00), Out(8, c.enable_mask), Out(3, c.control0),
                                           Out(7, c.control1), Out(9, 0xFF)));
  std::array<std::uint16_t, 6> reported{};
  ASSERT_EQ(session.Call(kCodeDioGetConfig, DioGetConfigRecord{reported.data(), 6}), 0u);
  EXPECT_THAT(reported, ElementsAreArray(c.codes));
}

INSTANTIATE_TEST_SUITE_P(
    Directions, Trb640Programming,
    ::testing::Values(Trb640Case{{0, 0, 0, 0, 0, 0}, 0x00, 0x9B, 0x9B},  // all input
                      Trb640Case{{1, 1, 1, 1, 1, 1}, 0x3F, 0x80, 0x80},  // all output
                      Trb640Case{{0, 0, 0, 0, 1, 0}, 0x10, 0x9B, 0x99},  // B1 output
                      Trb640Case{{1, 0, 1, 0, 1, 0}, 0x15, 0x82, 0x99},  // A0, C0, B1 output
                      Trb640Case{{0, 1, 0, 1, 0, 1}, 0x2A, 0x99, 0x82},  // B0, A1, C1 output
                      // Split codes count as input on this card: port C's halves move
                      // together and only code 1 enables an output driver.
                      Trb640Case{{3, 4, 0, 1, 1, 3}, 0x30, 0x9B, 0x89}));

TEST(Trb640Programming, LaterOpenOfTheSameDeviceDoesNotReprogram) {
  CardSession session(OneCard(kBoardTrb640), WithDirections(kBoardTrb640, {1, 1, 1, 0, 0, 0}));
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();
  DeviceHandle second = 0;
  ASSERT_EQ(DriverProc(0, 0, kCodeDeviceOpen, 0, reinterpret_cast<std::uintptr_t>(&second)), 0u);
  EXPECT_EQ(second, session.handle());
  EXPECT_THAT(session.Trace(), IsEmpty());
  ASSERT_EQ(DriverProc(0, 0, kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&second), 0), 0u);
}

TEST(Trb640Programming, ProgrammedDirectionsDecideWhatTheCardDrives) {
  // A0 output, A1 input: a write reaches port A0's pins; port A1 still
  // reads the outside world.
  sim::Scenario scenario = OneCard(kBoardTrb640);
  scenario.cards[0].Digital(3, Level(0x3C));
  CardSession session(scenario, WithDirections(kBoardTrb640, {1, 0, 0, 0, 0, 0}));
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{0, 0xFF, 0xA7}), 0u);
  EXPECT_EQ(session.card().DigitalOutput(0), 0xA7);
  EXPECT_EQ(session.card().DigitalOutput(3), std::nullopt);
  std::uint16_t in = 0;
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{3, &in}), 0u);
  EXPECT_EQ(in, 0x3C);

  // Turning A0 into an input releases its pins.
  ASSERT_EQ(session.Call(kCodeDioSetPortMode, DioSetPortModeRecord{0, 0}), 0u);
  EXPECT_EQ(session.card().DigitalOutput(0), std::nullopt);
}

// ---------------------------------------------------------------------------
// TRB-630: one direction word (set bit = input) and the latch strobe.

struct Trb630Case {
  std::array<std::uint16_t, 3> codes;
  std::uint8_t word;
};

class Trb630Programming : public ::testing::TestWithParam<Trb630Case> {};

TEST_P(Trb630Programming, FirstOpenWritesDirectionWordThenLatch) {
  const Trb630Case& c = GetParam();
  CardSession session(OneCard(kBoardTrb630),
                      WithDirections(kBoardTrb630, {c.codes[0], c.codes[1], c.codes[2]}));
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(7, c.word), Out(9, 0xFF)));
}

INSTANTIATE_TEST_SUITE_P(Directions, Trb630Programming,
                         ::testing::Values(Trb630Case{{0, 0, 0}, 0x1B},  // all input
                                           Trb630Case{{1, 1, 1}, 0x00},  // all output
                                           Trb630Case{{0, 1, 3}, 0x11},  // C bits 0-3 input
                                           Trb630Case{{0, 0, 3}, 0x13},
                                           Trb630Case{{0, 0, 4}, 0x1A},  // C bits 4-7 input
                                           Trb630Case{{1, 0, 1}, 0x02},
                                           // Split codes on ports A and B mean output there.
                                           Trb630Case{{3, 4, 4}, 0x08}));

TEST(Trb630Programming, SplitPortCodeOnPortCWritesItsHalf) {
  CardSession session(OneCard(kBoardTrb630), WithDirections(kBoardTrb630, {}));
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();
  ASSERT_EQ(session.Call(kCodeDioSetPortMode, DioSetPortModeRecord{2, 3}), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(7, 0x13), Out(9, 0xFF)));
}

TEST(Trb630Programming, SplitCodeOnPortAMakesItAnOutput) {
  CardSession session(OneCard(kBoardTrb630), WithDirections(kBoardTrb630, {}));
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();
  ASSERT_EQ(session.Call(kCodeDioSetPortMode, DioSetPortModeRecord{0, 3}), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(7, 0x0B), Out(9, 0xFF)));
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{0, 0xFF, 0x5A}), 0u);
  EXPECT_EQ(session.card().DigitalOutput(0), 0x5A);
}

// ---------------------------------------------------------------------------
// DioGetConfig.

TEST(DioGetConfig, ReportsTheCardsPortsThenFillsWithFFFF) {
  CardSession session(OneCard(kBoardTrb630), WithDirections(kBoardTrb630, {1, 0, 4}));
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();
  std::array<std::uint16_t, 8> codes;
  codes.fill(0x1234);
  ASSERT_EQ(session.Call(kCodeDioGetConfig, DioGetConfigRecord{codes.data(), 8}), 0u);
  EXPECT_THAT(codes, ElementsAre(1, 0, 4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF));
  EXPECT_THAT(session.Trace(), IsEmpty()) << "DioGetConfig must not touch the card";
}

TEST(DioGetConfig, CountZeroWritesNothing) {
  CardSession session(OneCard(kBoardTrb640), WithDirections(kBoardTrb640, {1, 1, 1, 1, 1, 1}));
  ASSERT_EQ(session.Open(), 0u);
  std::array<std::uint16_t, 2> codes = {0xAAAA, 0xBBBB};
  EXPECT_EQ(session.Call(kCodeDioGetConfig, DioGetConfigRecord{codes.data(), 0}), 0u);
  EXPECT_THAT(codes, ElementsAre(0xAAAA, 0xBBBB));
}

TEST(DioGetConfig, SeesChangesOfTheOpenRecordButTheRegistryKeepsItsCodes) {
  CardSession session(OneCard(kBoardTrb640), WithDirections(kBoardTrb640, {}));
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeDioSetPortMode, DioSetPortModeRecord{5, 1}), 0u);
  std::array<std::uint16_t, 6> codes{};
  ASSERT_EQ(session.Call(kCodeDioGetConfig, DioGetConfigRecord{codes.data(), 6}), 0u);
  EXPECT_THAT(codes, ElementsAre(0, 0, 0, 0, 0, 1));

  qel::DeviceSettings stored{};
  qel::CurrentDeviceNumber = 0;
  ASSERT_EQ(qel::ReadDeviceSettings(&stored), 0u);
  EXPECT_EQ(stored.DigPortCfg[5], 0);
}

}  // namespace
}  // namespace trbtest
