// A cascade of KSB-540 boards on one A/D channel, end to end: thermocouples
// of known temperatures on inputs of several boards, each read through
// DriverProc (code 13) with its expansion channel, 16 x board + input, which
// the library writes to digital output byte 0 and each board of the cascade
// compares with its address in bits 7-4.
//
// A KSB-540 has no amplifier (gain 1, the one gain it offers), so a read is
// as fine as the +/-0.625 V range's code width at the thermocouple; the
// temperatures are chosen far enough apart that reading another input than
// the one asked for falls far outside the budget of thermocouple_budget.h.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "analog/simulated_fixture.h"
#include "analog/thermocouple_budget.h"

namespace trbtest {
namespace {

using sim::ThermocoupleType;

constexpr int kCascadeChannel = 2;  // the cascade's output
constexpr int kCjcChannel = 15;     // its cold-junction sensor
constexpr int kBoards = 3;
constexpr double kTerminalBlock = 25.0;

struct Input {
  int board;
  int input;  // on its board, 0 to 15
  ThermocoupleType type;
  double celsius;
};
constexpr Input kInputs[] = {
    {0, 0, ThermocoupleType::kK, 200.0},   {0, 5, ThermocoupleType::kJ, 450.0},
    {1, 0, ThermocoupleType::kE, 700.0},   {1, 15, ThermocoupleType::kT, 300.0},
    {2, 3, ThermocoupleType::kN, 900.0},   {2, 9, ThermocoupleType::kK, 1100.0},
    {2, 15, ThermocoupleType::kJ, -100.0},
};

std::uint16_t ExpansionChannel(int board, int input) {
  return static_cast<std::uint16_t>(16 * board + input);
}

class KsbCascadeTest : public SimulatedAnalogTest {
 protected:
  void SetUp() override {
    // As the expansion-board dialog stores a cascade of three KSB-540s.
    qel::DeviceSettings settings = AiSettings(kBoardTrb621);
    settings.daughters[kCascadeChannel] = Expansion(qel::kKsb540, 1.0f);
    settings.daughters[kCascadeChannel].channel_count = 16;
    settings.daughters[kCascadeChannel].board_count = kBoards;
    settings.CJCChannel = kCjcChannel;
    Configure(0, settings);

    sim::ExpansionBoardSpec cascade = sim::Ksb(sim::KsbType::kKsb540, kCascadeChannel)
                                          .Boards(kBoards)
                                          .ColdJunction(kTerminalBlock)
                                          .CjcOn(kCjcChannel);
    for (const Input& in : kInputs) {
      cascade.Thermocouple(ExpansionChannel(in.board, in.input), in.type, in.celsius);
    }
    sim::Scenario scenario;
    scenario.AddCard(0, kBoardTrb621, 0x300).Board(std::move(cascade));
    Boot(scenario);
    handle_ = Open(0);
  }

  // A read in Celsius of expansion channel `exp` as a thermocouple of `type`.
  float Read(std::uint16_t exp, ThermocoupleType type, std::uint16_t gain) {
    float celsius = -1000.0f;
    EXPECT_EQ(ReadThermocouple(handle_, kCascadeChannel, gain, exp,
                               static_cast<std::uint16_t>(type), 0, &celsius),
              0u);
    return celsius;
  }

  DeviceHandle handle_ = 0;
};

TEST_F(KsbCascadeTest, EachInputOfEachBoardReadsItsOwnTemperature) {
  for (const Input& in : kInputs) {
    const int type = static_cast<int>(in.type);
    const std::uint16_t exp = ExpansionChannel(in.board, in.input);
    SCOPED_TRACE(::testing::Message() << "board " << in.board << " input " << in.input
                                      << " (expansion channel " << exp << ")");
    const Range& range = RangeForThermocouple(type, in.celsius, kTerminalBlock, 1.0);
    const double budget =
        ThermocoupleBudget(type, in.celsius, kTerminalBlock, 1.0, ColdJunctionSensor::kMultiplexer);
    EXPECT_NEAR(Read(exp, in.type, range.gain), in.celsius, budget);
  }
}

// An input with nothing connected (input 1 of boards 0 and 1), or an address
// no board of the cascade answers (boards 3 and 15 of three), gives 0 V at
// the amplifier: no thermocouple EMF, so the read is the terminal block's
// temperature.
TEST_F(KsbCascadeTest, AnInputOrBoardWithoutThermocoupleReadsTheTerminalBlock) {
  const std::uint16_t silent[] = {ExpansionChannel(0, 1), ExpansionChannel(1, 1),
                                  ExpansionChannel(3, 0), ExpansionChannel(15, 15)};
  for (std::uint16_t exp : silent) {
    SCOPED_TRACE(exp);
    EXPECT_NEAR(Read(exp, ThermocoupleType::kK, 3), kTerminalBlock,
                ThermocoupleBudget(1, kTerminalBlock, kTerminalBlock, 1.0,
                                   ColdJunctionSensor::kMultiplexer));
  }
}

// The expansion channel reaches the card's digital output byte 0 unchanged,
// once per thermocouple reading, before the channel is configured.
TEST_F(KsbCascadeTest, TheExpansionChannelIsWrittenAsIsToOutputByteZero) {
  TraceFromHere();
  Read(ExpansionChannel(2, 9), ThermocoupleType::kK, 3);
  int selects = 0;
  for (const PortAccess& a : CardTrace(0x300)) {
    if (a.write && a.offset == 3) {
      EXPECT_EQ(a.value, 0x29);
      ++selects;
    }
  }
  EXPECT_EQ(selects, 5);  // one per thermocouple reading
}

}  // namespace
}  // namespace trbtest
