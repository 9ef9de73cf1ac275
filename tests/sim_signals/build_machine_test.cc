// Building scenarios into a machine: cards on the bus at their base, sources
// wired to the inputs the scenario names, teardown that leaves nothing behind.
#include "sim/scenario/build_machine.h"

#include <gtest/gtest.h>

#include "sim/signals/noise.h"
#include "sim/signals/waveforms.h"

namespace sim {
namespace {

constexpr std::uint16_t kDigitalOut0Port = 0x303;  // TRB-621 at 0x300, offset 3

// The scenario has one card whose expansion hardware is a cascade of two KSB-540 boards, 16 inputs
// each, giving expansion channels 0-31. Channel 17 brings a cold junction temperature of its own
// (0.0), while channel 0 names none and takes the board's 20.0. The two noise inputs are specified
// identically and without a seed, which the seed test below depends on.
Scenario TwoBoardScenario() {
  Scenario s;
  s.AddCard(0, 109, 0x300)
      .Signal(3, DcSpec{1.5})
      .Signal(4, NoiseSpec{0.1, 0.0, std::nullopt})
      .Signal(5, NoiseSpec{0.1, 0.0, std::nullopt})
      .Board(Ksb(KsbType::kKsb540, 2)
                 .Boards(2)
                 .CjcOn(1)
                 .ColdJunction(20.0)
                 .Thermocouple(0, ThermocoupleType::kK, 100.0)
                 .Thermocouple(17, ThermocoupleType::kJ, 200.0, 0.0));
  return s;
}

TEST(BuildMachineTest, PlugsTheCardsAndWiresTheirInputs) {
  Machine machine;
  // The result owns the installation, and its end unplugs the cards, so it is declared after the
  // machine and destroyed before it.
  auto built = BuildMachine(TwoBoardScenario(), machine);
  ASSERT_TRUE(built.ok()) << built.error().ToString();
  Installation& inst = **built;
  ASSERT_NE(inst.card(0), nullptr);
  EXPECT_EQ(inst.card(0)->board_id(), 109u);
  EXPECT_EQ(inst.card(1), nullptr);
  EXPECT_EQ(machine.CardAt(0x300), inst.card(0));
  EXPECT_EQ(inst.devices(), std::vector<std::uint32_t>{0});

  ASSERT_NE(inst.analog_source<DcSignal>(0, 3), nullptr);
  EXPECT_EQ(inst.analog_source<DcSignal>(0, 3)->Volts(0), 1.5);
  auto* board = dynamic_cast<MultiplexerBoard*>(inst.expansion_board(0, 0));
  ASSERT_NE(board, nullptr);
  // The multiplexed signal arrives on card channel 2, the one given to Ksb(), and the cold
  // junction sensor on channel 1, the one given to CjcOn().
  EXPECT_EQ(inst.analog_input(0, 2), &board->output());
  EXPECT_EQ(inst.analog_input(0, 1), &board->cold_junction_sensor());
  EXPECT_EQ(board->input_count(), 32);

  // The multiplexer follows the card's own digital output byte 0.
  machine.bus().OutByte(kDigitalOut0Port, 0x11);  // board 1, input 1: expansion channel 17
  EXPECT_EQ(board->SelectedInput(), 17);
  auto* j = dynamic_cast<Thermocouple*>(inst.board_input(0, 0, 17));
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->cold_junction_celsius(), 0.0) << "its own cold junction";
  // The two voltages agree only because the board passes the selected input on at unity gain.
  EXPECT_DOUBLE_EQ(board->output().Volts(0), j->Volts(0));
  auto* k = dynamic_cast<Thermocouple*>(inst.board_input(0, 0, 0));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->cold_junction_celsius(), 20.0) << "the board's terminal block";

  // Warming the terminal block moves the sensor and the thermocouples that end there.
  EXPECT_TRUE(inst.SetBoardColdJunction(0, 0, 30.0));
  EXPECT_EQ(k->cold_junction_celsius(), 30.0);
  EXPECT_EQ(j->cold_junction_celsius(), 0.0);
  // The sensor gives 24.4 mV per degC, so 30 degC reads 30 * 0.0244 = 0.732 V.
  EXPECT_NEAR(board->cold_junction_sensor().Volts(0), 0.732, 1e-12);
  // The cascaded pair counts as a single expansion board with index 0, so index 1 names nothing
  // and the call reports failure.
  EXPECT_FALSE(inst.SetBoardColdJunction(0, 1, 30.0));
}

TEST(BuildMachineTest, NoiseWithoutASeedIsDerivedFromTheScenarioSeed) {
  std::vector<double> first, second, reseeded;
  for (std::uint64_t seed : {1u, 1u, 2u}) {
    Machine machine;
    Scenario s = TwoBoardScenario();
    s.noise_seed = seed;
    auto built = BuildMachine(s, machine);
    ASSERT_TRUE(built.ok());
    // Each pass fills the first vector that is still empty: seed 1 goes to first, seed 1 again to
    // second, and seed 2 to reseeded.
    std::vector<double>& out = first.empty() ? first : second.empty() ? second : reseeded;
    // All passes sample at the same instant, so a difference between them can come only from the
    // seed.
    for (int ch : {4, 5}) out.push_back((*built)->analog_input(0, ch)->Volts(12345));
  }
  EXPECT_EQ(first, second) << "same scenario, same noise";
  EXPECT_NE(first[0], first[1]) << "two noise inputs are not the same noise";
  EXPECT_NE(first, reseeded);
}

TEST(BuildMachineTest, TeardownUnplugsTheCards) {
  Machine machine;
  {
    auto built = BuildMachine(TwoBoardScenario(), machine);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(machine.cards().size(), 1u);
  }
  EXPECT_TRUE(machine.cards().empty());
  // Port 0x308 lies inside the card's former range 0x300-0x30F, and a read that no card answers
  // gives 0xFF.
  EXPECT_EQ(machine.bus().InByte(0x308), 0xFF) << "nothing answers at the base any more";
  // The same scenario builds again into the same machine.
  EXPECT_TRUE(BuildMachine(TwoBoardScenario(), machine).ok());
}

TEST(BuildMachineTest, RefusesCardsThatCollideAndLeavesNothingPlugged) {
  Machine machine;
  Scenario s;
  s.AddCard(0, 109, 0x300);
  // Each card takes 16 ports, so this one spans 0x30C-0x31B and shares 0x30C-0x30F with the first.
  s.AddCard(1, 110, 0x30C);
  auto built = BuildMachine(s, machine);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().ToString(),
            "cards[1].base: ports 0x30C-0x31B overlap the TRB-621 at 0x300-0x30F");
  // The first card would fit by itself, yet it must not stay plugged when a later one is refused.
  EXPECT_TRUE(machine.cards().empty());

  Scenario end;
  // The last port would be 0xFFF8 + 15 = 0x10007, which would wrap to 0x0007 if the sum were kept
  // in 16 bits.
  end.AddCard(0, 109, 0xFFF8);
  auto past = BuildMachine(end, machine);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().ToString(),
            "cards[0].base: ports 0xFFF8-0x10007 run past the end of the I/O space (0xFFFF)");

  Scenario invalid;
  invalid.AddCard(0, 109).Signal(17, DcSpec{1.0});
  auto rejected = BuildMachine(invalid, machine);
  ASSERT_FALSE(rejected.ok());
  // The index in signals[0] is the signal's position in the scenario, not its channel number, 17.
  EXPECT_EQ(rejected.error().path, "cards[0].signals[0].channel");
}

}  // namespace
}  // namespace sim
