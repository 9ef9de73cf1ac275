/*
 * Checks which input of an expansion board reaches the card, and at what voltage, for each value
 * of the card's digital output byte 0. The fixture's fake card holds that byte, and its DC sources
 * give each input a level that identifies it. A MultiplexerBoard looks the byte up whenever its
 * output is sampled, so a test can select, sample and select again without rebuilding anything. A
 * Ksb560Board has no selection and exposes a separate output per channel. Boards refer to the
 * connected sources rather than taking their values, so a source has to exist for as long as the
 * board is sampled.
 */
#include "sim/signals/expansion_board.h"

#include <gtest/gtest.h>

#include "fake_card.h"
#include "sim/signals/thermocouple.h"
#include "sim/signals/waveforms.h"

namespace sim {
namespace {

// The type must have an entry in the model table, since the lookup gives null for an unknown code
// and the result is dereferenced here.
const KsbModel& Model(KsbType type) { return *FindKsbModel(static_cast<std::uint32_t>(type)); }

// An analog card stand-in whose output byte 0 the test writes, as the library writes the
// expansion channel to offset 3, and one distinct DC level on every input of a board.
class ExpansionBoardTest : public ::testing::Test {
 protected:
  // Input i carries (i + 1) mV.
  void FeedInputs(ExpansionBoard& board, int count) {
    // Levels start at 1 mV rather than 0, so a selected input 0 can be told from an amplifier that
    // nothing drives.
    for (int i = 0; i < count; ++i) {
      // Holding the signals by pointer keeps their addresses valid when the vector grows, as the
      // board has already been given the earlier ones.
      levels_.push_back(std::make_unique<DcSignal>((i + 1) * 1e-3));
      // A failed assertion here leaves only this helper; the calling test goes on.
      ASSERT_TRUE(board.ConnectInput(i, levels_.back().get())) << i;
    }
  }
  void Select(std::uint8_t byte) { card_.set_digital_output(0, byte); }

  // Inside namespace sim, testing means sim::testing, which is why the GoogleTest base class above
  // needs its leading colons.
  testing::FakeCard card_;
  std::vector<std::unique_ptr<DcSignal>> levels_;
};

TEST_F(ExpansionBoardTest, MultiplexersDecodeTheirSelectBitsOfOutputByte0) {
  struct Case {
    KsbType type;
    double gain;
    std::uint8_t select;
    int input;  // the input whose level appears, amplified
  } const cases[] = {
      {KsbType::kKsb550, 100, 0x00, 0}, {KsbType::kKsb550, 100, 0x0F, 15},
      {KsbType::kKsb550, 100, 0x35, 5},                                   // bits 7-4 are not wired
      {KsbType::kKsb520, 10, 0x07, 7},  {KsbType::kKsb520, 10, 0x0B, 3},  // 8 inputs: bits 2-0
      {KsbType::kKsb510, 0.5, 0x06, 6}, {KsbType::kKsb530, 200, 0x0C, 12},
      {KsbType::kKsb540, 1, 0x0E, 14},
  };
  for (const Case& c : cases) {
    // The last two arguments are the number of cascaded boards and the cold junction temperature
    // in degC.
    MultiplexerBoard board(Model(c.type), card_, c.gain, 1, 25.0);
    FeedInputs(board, board.input_count());
    Select(c.select);
    EXPECT_EQ(board.SelectedInput(), c.input) << Model(c.type).name;
    // For select 0x35 on the KSB-550, the low four bits give input 5, which carries 6 mV, so the
    // output is 100 * 6 mV = 0.6 V.
    EXPECT_NEAR(board.output().Volts(0), c.gain * (c.input + 1) * 1e-3, 1e-12)
        << Model(c.type).name << " select " << static_cast<int>(c.select);
    // The board's inputs refer to these signals, so it must not be sampled after this point; the
    // next case builds a new one.
    levels_.clear();
  }
}

TEST_F(ExpansionBoardTest, CascadedKsb540BoardsAnswerTheirAddressInBits7To4) {
  MultiplexerBoard cascade(Model(KsbType::kKsb540), card_, 1.0, 3, 25.0);
  ASSERT_EQ(cascade.input_count(), 48);
  FeedInputs(cascade, 48);
  Select(0x00);
  EXPECT_NEAR(cascade.output().Volts(0), 1e-3, 1e-12);
  Select(0x13);  // board 1, input 3: expansion channel 19
  EXPECT_EQ(cascade.SelectedInput(), 19);
  // Channel 19 is 1 * 16 + 3, and its level is (19 + 1) mV.
  EXPECT_NEAR(cascade.output().Volts(0), 20e-3, 1e-12);
  Select(0x2F);  // board 2, input 15: expansion channel 47
  EXPECT_NEAR(cascade.output().Volts(0), 48e-3, 1e-12);
  Select(0x30);  // no fourth board: nothing drives the amplifier
  EXPECT_EQ(cascade.SelectedInput(), std::nullopt);
  EXPECT_EQ(cascade.output().Volts(0), 0.0);
  // Valid inputs are 0-47, and an index outside them is refused with false.
  EXPECT_FALSE(cascade.ConnectInput(48, levels_.front().get()));
  EXPECT_FALSE(cascade.ConnectInput(-1, levels_.front().get()));
}

TEST_F(ExpansionBoardTest, UnconnectedInputsReadZeroAndTheByteIsReadAtEachSample) {
  MultiplexerBoard board(Model(KsbType::kKsb550), card_, 10.0, 1, 25.0);
  Thermocouple tc(ThermocoupleType::kK, 100.0, 25.0);
  ASSERT_TRUE(board.ConnectInput(2, &tc));
  EXPECT_EQ(board.output().Volts(0), 0.0) << "byte 0 still 0: input 0, nothing on it";
  Select(2);
  // The K thermocouple gives 4.096 mV - 1.000 mV = 3.096 mV between 100 and 25 degC, amplified ten
  // times.
  EXPECT_NEAR(board.output().Volts(0), 10.0 * 3.096e-3, 1e-5);
  // With both junctions at 25 degC the voltage vanishes, and the board sees this without being
  // connected again.
  tc.set_celsius(25.0);
  EXPECT_NEAR(board.output().Volts(0), 0.0, 1e-12);
}

TEST_F(ExpansionBoardTest, ColdJunctionSensorsHaveTheirCharacteristics) {
  MultiplexerBoard mux(Model(KsbType::kKsb540), card_, 1.0, 1, 25.0);
  EXPECT_NEAR(mux.cold_junction_sensor().Volts(0), 0.61, 1e-12);  // 24.4 mV/degC
  mux.set_cold_junction_celsius(-10.0);
  EXPECT_NEAR(mux.cold_junction_sensor().Volts(0), -0.244, 1e-12);

  Ksb560Board direct(25.0);
  // At 25 degC this is 2.73 + 25 * 0.01 = 2.98 V; the sensor always occupies channel 0.
  EXPECT_NEAR(direct.ChannelOutput(0)->Volts(0), 2.98, 1e-12);  // 2.73 V + 10 mV/K
  direct.set_cold_junction_celsius(0.0);
  EXPECT_NEAR(direct.ChannelOutput(0)->Volts(0), 2.73, 1e-12);
}

TEST_F(ExpansionBoardTest, Ksb560PutsItsInputsStraightOnChannels1To7) {
  Ksb560Board board(20.0);
  Thermocouple j(ThermocoupleType::kJ, 100.0, 20.0);
  EXPECT_FALSE(board.ConnectInput(0, &j)) << "channel 0 carries the sensor";
  EXPECT_FALSE(board.ConnectInput(8, &j));
  ASSERT_TRUE(board.ConnectInput(3, &j));
  EXPECT_NEAR(board.ChannelOutput(3)->Volts(0), j.Volts(0), 1e-15) << "unity gain";
  // An unconnected channel still has an output that reads 0 V, whereas a channel beyond 7 has none
  // and gives null.
  EXPECT_EQ(board.ChannelOutput(1)->Volts(0), 0.0);
  EXPECT_NE(board.ChannelOutput(7), nullptr);
  EXPECT_EQ(board.ChannelOutput(8), nullptr);
  Select(3);  // the byte means nothing to this board
  EXPECT_NEAR(board.ChannelOutput(3)->Volts(0), j.Volts(0), 1e-15);
}

TEST(KsbModelsTest, FindByCodeAndName) {
  EXPECT_STREQ(FindKsbModel(261u)->name, "KSB-540");
  EXPECT_EQ(FindKsbModel(262u), nullptr);
  EXPECT_EQ(FindKsbModel(0u), nullptr);
  // Names match regardless of case, and KSB-551 shares the model of KSB-550.
  EXPECT_EQ(FindKsbModel("ksb-551")->type, KsbType::kKsb550);
  EXPECT_EQ(FindKsbModel("KSB-550/551")->type, KsbType::kKsb550);
  EXPECT_EQ(FindKsbModel("KSB-560")->type, KsbType::kKsb560);
  EXPECT_EQ(FindKsbModel("KSB-570"), nullptr);
}

}  // namespace
}  // namespace sim
