// Thermocouple reads end to end: thermocouples of every type on a
// multiplexing expansion board (a KSB-520 with gain 100 and its
// cold-junction sensor wired to an A/D channel) and on a KSB-560 (straight
// to the A/D channels, sensor on channel 0), read through DriverProc in all
// four scales.
// Each read is held to the accuracy budget of thermocouple_budget.h.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "analog/simulated_fixture.h"
#include "analog/thermocouple_budget.h"
#include "sim/signals/its90.h"
#include "sim/signals/thermocouple.h"

namespace trbtest {
namespace {

constexpr double kMuxBoardGain = 100.0;
constexpr double kMuxColdJunction = 23.7;
constexpr double kKsb560ColdJunction = 27.3;
constexpr int kMuxChannel = 4;  // the KSB-520's output
constexpr int kMuxCjc = 5;      // its sensor
constexpr int kInput = 3;       // the thermocouple's input (KSB-560: its A/D channel)

struct TypeCase {
  std::uint16_t type;
  const char* name;
  std::vector<double> celsius;  // read in Celsius, Fahrenheit, Rankine, Kelvin in turn
};

class ThermocoupleEndToEnd : public SimulatedAnalogTest,
                             public ::testing::WithParamInterface<TypeCase> {
 protected:
  void SetUp() override {
    const auto type = static_cast<sim::ThermocoupleType>(GetParam().type);
    // Device 0: a TRB-621 with a KSB-520 on channel 4, sensor on channel 5.
    qel::DeviceSettings mux = AiSettings(kBoardTrb621);
    mux.daughters[kMuxChannel] = Expansion(qel::kKsb520, static_cast<float>(kMuxBoardGain));
    mux.CJCChannel = kMuxCjc;
    Configure(0, mux);
    // Device 1: a TRB-623 with a KSB-560, stored as the dialog stores it:
    // the board on every channel but 0, which its sensor occupies.
    qel::DeviceSettings direct = AiSettings(kBoardTrb623);
    direct.base_address = 0x340;
    for (int i = 1; i < 16; ++i) direct.daughters[i] = Expansion(qel::kKsb560, 1.0f);
    direct.CJCChannel = 0;
    Configure(1, direct);

    sim::Scenario scenario;
    scenario.AddCard(0, kBoardTrb621, 0x300)
        .Board(sim::Ksb(sim::KsbType::kKsb520, kMuxChannel)
                   .Gain(kMuxBoardGain)
                   .ColdJunction(kMuxColdJunction)
                   .CjcOn(kMuxCjc)
                   .Thermocouple(kInput, type, 100.0));
    scenario.AddCard(1, kBoardTrb623, 0x340)
        .Board(sim::Ksb(sim::KsbType::kKsb560)
                   .ColdJunction(kKsb560ColdJunction)
                   .Thermocouple(kInput, type, 100.0));
    Boot(scenario);
    mux_ = Open(0);
    direct_ = Open(1);
  }

  void SetTemperature(double celsius) {
    std::lock_guard lock(system_->machine().mutex());
    for (std::uint32_t device : {0u, 1u}) {
      auto* tc =
          dynamic_cast<sim::Thermocouple*>(system_->installation().board_input(device, 0, kInput));
      ASSERT_NE(tc, nullptr);
      tc->set_celsius(celsius);
    }
  }

  // Reads the thermocouple on `h` and checks it against the budget.
  void ReadAndCheck(DeviceHandle h, bool multiplexed, double celsius, int scale) {
    const int type = GetParam().type;
    const double cold_junction = multiplexed ? kMuxColdJunction : kKsb560ColdJunction;
    const double board_gain = multiplexed ? kMuxBoardGain : 1.0;
    const Range& range = RangeForThermocouple(type, celsius, cold_junction, board_gain);
    const double budget = ThermocoupleBudget(
        type, celsius, cold_junction, board_gain,
        multiplexed ? ColdJunctionSensor::kMultiplexer : ColdJunctionSensor::kKsb560);

    float t = 0.0f;
    const std::uint16_t channel = multiplexed ? kMuxChannel : kInput;
    ASSERT_EQ(ReadThermocouple(h, channel, range.gain, kInput, GetParam().type,
                               static_cast<std::uint16_t>(scale), &t),
              0u);
    const double expected = InScale(celsius, scale);
    const double error = (t - expected) / ScaleFactor(scale);
    EXPECT_LE(std::fabs(error), budget) << GetParam().name << " at " << celsius << " degC on the "
                                        << (multiplexed ? "KSB-520" : "KSB-560") << ", scale "
                                        << scale << ": read " << t << ", expected " << expected;
    std::printf("  %s %-7s %8.1f degC scale %d gain %u: error %+.3f degC, budget %.3f\n",
                GetParam().name, multiplexed ? "KSB-520" : "KSB-560", celsius, scale, range.gain,
                error, budget);
  }

  DeviceHandle mux_ = 0;
  DeviceHandle direct_ = 0;
};

TEST_P(ThermocoupleEndToEnd, TemperatureComesBackInEveryScale) {
  int scale = 0;
  for (double celsius : GetParam().celsius) {
    SetTemperature(celsius);
    ReadAndCheck(mux_, true, celsius, scale);
    ReadAndCheck(direct_, false, celsius, scale);
    scale = (scale + 1) % 4;
  }
}

TEST_P(ThermocoupleEndToEnd, ColdJunctionChannelReadsTheTerminalBlock) {
  for (int scale = 0; scale < 4; ++scale) {
    float t = 0.0f;
    // The multiplexer's sensor: 0.578 V, read on +/-0.625 V, 0.0125 degC a code.
    ASSERT_EQ(ReadThermocouple(mux_, kMuxCjc, 3, 0, GetParam().type,
                               static_cast<std::uint16_t>(scale), &t),
              0u);
    EXPECT_NEAR(t, InScale(kMuxColdJunction, scale), 0.03 * ScaleFactor(scale));
    // The KSB-560's sensor on channel 0: 3.003 V, read on 0-5 V, 0.12 degC a code.
    ASSERT_EQ(
        ReadThermocouple(direct_, 0, 3, 0, GetParam().type, static_cast<std::uint16_t>(scale), &t),
        0u);
    EXPECT_NEAR(t, InScale(kKsb560ColdJunction, scale), 0.13 * ScaleFactor(scale));
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ThermocoupleEndToEnd,
                         ::testing::Values(TypeCase{0, "J", {-150, 150, 650, 1100}},
                                           TypeCase{1, "K", {-180, 120, 700, 1300}},
                                           // S and R above 1064 degC use their third and fourth
                                           // inverse sets.
                                           TypeCase{2, "S", {150, 900, 1150, 1700}},
                                           TypeCase{3, "T", {-190, -60, 150, 380}},
                                           TypeCase{4, "B", {450, 900, 1300, 1780}},
                                           TypeCase{5, "R", {200, 900, 1200, 1720}},
                                           TypeCase{6, "E", {-190, 80, 480, 950}},
                                           TypeCase{7, "N", {-190, 250, 800, 1250}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
