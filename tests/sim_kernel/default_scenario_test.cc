// The default scenario: a card with meaningful signals for every configured
// device, derived from what the registry stores.
#include "sim/kernel/default_scenario.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/cards/cards.h"
#include "sim/machine.h"
#include "sim/scenario/build_machine.h"
#include "sim/scenario/validate.h"
#include "sim_kernel/registry_fixture.h"

namespace sim {
namespace {

// Gives each test a device with only the fields it needs: number, board ID, base address and a
// stored range of 16 ports. Everything else keeps the defaults of ConfiguredDevice, and the tests
// set further fields on the result.
ConfiguredDevice Device(std::uint32_t device, std::uint32_t board_id, std::uint32_t base) {
  ConfiguredDevice d;
  d.device = device;
  d.board_id = board_id;
  d.base_address = base;
  d.io_port_count = 16;
  return d;
}

// Searches the card's signals in order and returns the first one on the channel, or null when the
// channel carries none. The pointer leads into card.signals, so the card must outlive it and its
// signal list must not change meanwhile.
const AnalogInputSpec* SignalOn(const CardSpec& card, int channel) {
  for (const AnalogInputSpec& s : card.signals) {
    if (s.channel == channel) return &s;
  }
  return nullptr;
}

TEST(DefaultScenarioTest, GivesEveryConfiguredDeviceACardWithSignals) {
  ConfiguredDevice trb621 = Device(0, 109, 0x300);
  trb621.interrupt = 7;
  trb621.dma = 1;
  trb621.timer_clock = 1;
  trb621.cjc_channel = 1;
  // The 2 is no upper limit on channel numbers: the daughter stored on channel 4 is still expected
  // to become a board.
  trb621.num_exp_chan = 2;
  trb621.daughters[2] = {261, 16, 2, 1.0};   // two cascaded KSB-540s on channel 2
  trb621.daughters[4] = {257, 8, 1, 100.0};  // a KSB-520 with gain 100 on channel 4
  ConfiguredDevice trb610 = Device(1, 147, 0x310);
  trb610.sync_ao = 1;
  ConfiguredDevice trb630 = Device(2, 148, 0x320);
  ConfiguredDevice clash = Device(3, 56, 0x318);  // its 16 ports overlap the TRB-630
  ConfiguredDevice unknown = Device(4, 999, 0x380);

  std::vector<std::string> notes;
  // Of the five devices, the last two get no card. The clash takes ports 0x318 to 0x327, which run
  // into the TRB-630 from 0x320 on, and the unknown one has a board ID without a model.
  const Scenario s = DefaultScenarioFor({trb621, trb610, trb630, clash, unknown}, &notes);
  // The streamed message is evaluated only when the expectation fails, that is when there is an
  // error to dereference; on success the empty optional is not touched.
  EXPECT_EQ(ValidateScenario(s), std::nullopt) << ValidateScenario(s)->ToString();
  ASSERT_EQ(s.cards.size(), 3u);
  // The notes come in the order of the devices handed in, and the comparison is exact, so a
  // further note about one of the three good devices would fail here too.
  EXPECT_EQ(notes, (std::vector<std::string>{"Device003: ports overlap Device002, no card",
                                             "Device004: unknown board ID 999, no card"}));

  const CardSpec& analog = s.cards[0];
  EXPECT_EQ(analog.jumpers.base, 0x300);
  EXPECT_EQ(analog.jumpers.irq, 7);
  EXPECT_EQ(analog.jumpers.dma, 1);
  EXPECT_EQ(analog.jumpers.pacer_clock_mhz, 1);
  EXPECT_FALSE(analog.jumpers.differential);
  ASSERT_EQ(analog.expansion_boards.size(), 2u);
  const ExpansionBoardSpec& ksb540 = analog.expansion_boards[0];
  EXPECT_EQ(ksb540.type, KsbType::kKsb540);
  EXPECT_EQ(ksb540.channel, 2);
  EXPECT_EQ(ksb540.boards, 2);
  EXPECT_EQ(ksb540.cjc_channel, 1) << "the configured CJC channel";
  // Thermocouples on the first inputs of each board of the cascade.
  std::vector<int> inputs;
  for (const BoardInputSpec& in : ksb540.inputs) {
    EXPECT_TRUE(std::holds_alternative<ThermocoupleSpec>(in.signal.source)) << in.input;
    inputs.push_back(in.input);
  }
  // Inputs are numbered through the cascade. With 16 inputs per board the second board starts at
  // input 16, so the first four of each are 0 to 3 and 16 to 19.
  EXPECT_EQ(inputs, (std::vector<int>{0, 1, 2, 3, 16, 17, 18, 19}));
  const ExpansionBoardSpec& ksb520 = analog.expansion_boards[1];
  EXPECT_EQ(ksb520.type, KsbType::kKsb520);
  EXPECT_EQ(ksb520.channel, 4);
  EXPECT_EQ(ksb520.gain, 100.0);
  EXPECT_EQ(ksb520.cjc_channel, std::nullopt) << "one sensor per channel";
  // Every other channel carries a source; channel 7 the TRB-610's output 0.
  EXPECT_EQ(analog.signals.size(), 13u);
  // The 13 signals are the 16 single-ended channels less channel 1, which the cold junction uses,
  // and channels 2 and 4, where the expansion boards sit.
  for (int ch : {0, 3, 5, 15}) EXPECT_NE(SignalOn(analog, ch), nullptr) << ch;
  for (int ch : {1, 2, 4}) EXPECT_EQ(SignalOn(analog, ch), nullptr) << ch;
  ASSERT_NE(SignalOn(analog, 7), nullptr);
  // The source is a variant, and get_if gives null when it holds another kind of source. The
  // assertion below therefore has to come before the fields are read.
  const auto* loop = std::get_if<AnalogOutputSpec>(&SignalOn(analog, 7)->signal.source);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->from_device, 1u);
  ASSERT_EQ(analog.counters.size(), 1u);
  EXPECT_EQ(analog.counters[0].frequency_hz, 2000.0);
  EXPECT_EQ(analog.digital_inputs.size(), 2u);

  EXPECT_EQ(s.cards[1].board_id, 147u);
  EXPECT_TRUE(s.cards[1].jumpers.sync_ao);
  EXPECT_TRUE(s.cards[1].signals.empty());

  // The index equals the device number here only because the devices left without a card come
  // after this one.
  const CardSpec& counters = s.cards[2];
  ASSERT_EQ(counters.counters.size(), 3u);
  for (const PulseTrainSpec& c : counters.counters) EXPECT_EQ(c.frequency_hz, 2000.0);
  EXPECT_EQ(counters.digital_inputs.size(), 3u);
}

// The library scales an expansion reading by the stored gain, the board
// amplifies by a gain its jumpers offer: a stored gain the board does not
// offer is built as the nearest it does, and said so.
TEST(DefaultScenarioTest, AStoredGainTheBoardDoesNotOfferIsNoted) {
  // One stored gain and the gain expected on the built board. For example, 20 stored for a KSB-520
  // becomes 10, which is closer than the 100 that board also offers.
  struct Case {
    std::uint32_t type;
    float stored;
    double built;
    const char* note;  // null: none
  };
  const Case cases[] = {
      {261, 1.0f, 1.0, nullptr},
      {261, 10.0f, 1.0,
       "Device000: Daughter 2 stores gain 10, which a KSB-540 does not offer; the board "
       "amplifies by 1"},
      {257, 100.0f, 100.0, nullptr},
      {257, 20.0f, 10.0,
       "Device000: Daughter 2 stores gain 20, which a KSB-520 does not offer; the board "
       "amplifies by 10"},
      {260, 0.5f, 0.5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " gain " << c.stored);
    ConfiguredDevice trb621 = Device(0, 109, 0x300);
    trb621.num_exp_chan = 1;
    // This value lies outside the card's channels 0 to 15, so the cases do not depend on a
    // cold-junction channel being set.
    trb621.cjc_channel = 0xFFFFFFFF;
    trb621.daughters[2] = {c.type, 16, 1, c.stored};
    std::vector<std::string> notes;
    const Scenario s = DefaultScenarioFor({trb621}, &notes);
    ASSERT_EQ(s.cards.size(), 1u);
    ASSERT_EQ(s.cards[0].expansion_boards.size(), 1u);
    // Exact comparison works because 0.5, 1, 10 and 100 are all represented exactly in both float
    // and double.
    EXPECT_EQ(s.cards[0].expansion_boards[0].gain, c.built);
    // A null note stands for an empty list, so a gain the board offers must produce no note at
    // all.
    EXPECT_EQ(notes,
              c.note != nullptr ? std::vector<std::string>{c.note} : std::vector<std::string>{});
  }
}

TEST(DefaultScenarioTest, AKsb560TakesChannels0To7) {
  ConfiguredDevice trb620 = Device(5, 55, 0x340);
  trb620.chan_config = 1;  // 8 differential inputs
  trb620.num_exp_chan = 8;
  // The third field is the board count, and a 0 there must not keep the board from being built.
  // Channel 0 is left without a daughter on purpose.
  for (int ch = 1; ch < 8; ++ch) trb620.daughters[ch] = {259, 8, 0, 1.0};
  const Scenario s = DefaultScenarioFor({trb620});
  EXPECT_EQ(ValidateScenario(s), std::nullopt) << ValidateScenario(s)->ToString();
  ASSERT_EQ(s.cards.size(), 1u);
  EXPECT_TRUE(s.cards[0].jumpers.differential);
  // The seven stored daughters make one board, not seven, and each supplies one input. The board
  // takes all 8 differential channels, so channel 0 gets no source of its own although nothing is
  // stored for it.
  ASSERT_EQ(s.cards[0].expansion_boards.size(), 1u);
  EXPECT_EQ(s.cards[0].expansion_boards[0].type, KsbType::kKsb560);
  EXPECT_EQ(s.cards[0].expansion_boards[0].inputs.size(), 7u);
  EXPECT_TRUE(s.cards[0].signals.empty());
}

TEST(DefaultScenarioTest, WithoutExpansionBoardsEnabledEveryChannelGetsASource) {
  ConfiguredDevice trb622 = Device(0, 110, 0x300);
  trb622.daughters[3] = {261, 16, 1, 1.0};  // stored, but NumExpChan is 0
  const Scenario s = DefaultScenarioFor({trb622});
  ASSERT_EQ(s.cards.size(), 1u);
  EXPECT_TRUE(s.cards[0].expansion_boards.empty());
  // Channel 3 counts among the 16: with NumExpChan at 0 its stored daughter neither builds a board
  // nor keeps the channel from getting a source.
  EXPECT_EQ(s.cards[0].signals.size(), 16u);
  EXPECT_TRUE(s.cards[0].counters.empty()) << "the TRB-622 has no counter";
}

TEST(ConfiguredDevicesTest, ReadsTheDeviceKeysOfTheRegistry) {
  testing::PrivateHive hive;
  testing::ConfigureDevice(12, 109, 0x300);
  testing::WriteDeviceValue(12, "CJCChannel", 3);
  testing::WriteDeviceValue(12, "NumExpChan", 1);
  testing::WriteDeviceValue(12, "TimerClock", 1);
  // The columns are board type, inputs per board, board count and gain, padded with blanks that
  // the reader has to skip.
  testing::WriteDeviceText(12, "Daughter 2", "   261    16     2    10");
  testing::WriteDeviceText(12, "Daughter 5", "   259     8     1   0.5");
  testing::ConfigureDevice(3, 147, 0x310);
  {
    // AoSettings: channel 1 set to 4-20 mA.
    std::uint8_t ao[40] = {};
    const float high = 20.0f, low = 4.0f;
    // The 40 bytes hold 20 for each of two channels, so channel 1 starts at byte 20. Within its
    // part the upper current is at offset 12 and the lower one at 16.
    std::memcpy(ao + 20 + 12, &high, 4);
    std::memcpy(ao + 20 + 16, &low, 4);
    HKEY key = nullptr;
    // Opening does not create a key, so ConfigureDevice(3, ...) has to run before this block.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKeyPath(3).c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "AoSettings", 0, REG_BINARY, ao, sizeof ao), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  testing::WriteDeviceValue(4, "BoardID", 56);  // no base address: not a usable device
  // Keys that are not device keys of the library's form, though they hold the values.
  for (const char* name : {"Device7", "DeviceABC", "Device"}) {
    // Only the name disqualifies these keys. Number 7 is written "Device007", so "Device7" is not
    // the library's form; the other two have no number.
    HKEY key = nullptr;
    const std::string path = std::string(kServiceKeyPath) + "\\" + name;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD board = 56, base = 0x380;
    RegSetValueExA(key, "BoardID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&board), 4);
    RegSetValueExA(key, "BaseAddress", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&base), 4);
    RegCloseKey(key);
  }

  // Six keys exist by now and two describe usable devices. They come back in order of device
  // number, 3 before 12, although 12 was written first.
  const std::vector<ConfiguredDevice> devices = ReadConfiguredDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device, 3u);
  EXPECT_EQ(devices[0].board_id, 147u);
  ASSERT_TRUE(devices[0].ao_settings.has_value());
  EXPECT_EQ((*devices[0].ao_settings)[1].current_high, 20.0f);
  EXPECT_EQ(devices[1].device, 12u);
  EXPECT_EQ(devices[1].base_address, 0x300u);
  EXPECT_EQ(devices[1].cjc_channel, 3u);
  EXPECT_EQ(devices[1].timer_clock, 1u);
  EXPECT_EQ(devices[1].daughters[2].board_type, 261u);
  EXPECT_EQ(devices[1].daughters[2].board_count, 2u);
  EXPECT_EQ(devices[1].daughters[2].gain, 10.0);
  EXPECT_EQ(devices[1].daughters[5].gain, 0.5);
  // A daughter with no value in the registry reads as board type 0.
  EXPECT_EQ(devices[1].daughters[0].board_type, 0u);

  // This variant reads the registry itself, so it sees the same two devices. Card 0 belongs to
  // device 3, whose 4-20 mA setting must turn channel 1 into a current loop.
  const Scenario s = DefaultScenario();
  ASSERT_EQ(s.cards.size(), 2u);
  EXPECT_TRUE(s.cards[0].jumpers.ao[1].current_loop);
  // Numbers are padded with zeros to at least three digits and longer ones are not cut.
  EXPECT_EQ(DeviceKeyName(7), "Device007");
  EXPECT_EQ(DeviceKeyName(1234), "Device1234");
}

// Cards take the ports their model decodes, whatever "IoPortCount" says: a
// device stored with too short a range, or one that cannot be placed, costs
// only its own card, and the machine builds with the others.
TEST(DefaultScenarioTest, EachCardTakesItsRealPortSpanAndOneMisfitCostsOnlyItself) {
  ConfiguredDevice short_range = Device(5, 56, 0x200);  // a TRB-640, 16 ports
  // Were this 1 believed, the card would end at 0x200 and the next device at 0x204 would seem to
  // fit. Its real span reaches 0x20F.
  short_range.io_port_count = 1;
  ConfiguredDevice inside = Device(6, 127, 0x204);   // a TRB-650 within them
  ConfiguredDevice beyond = Device(7, 148, 0xFFF8);  // 16 ports past 0xFFFF
  // Starts on the first port after the TRB-640's last, 0x20F, so direct neighbours must not count
  // as overlapping.
  ConfiguredDevice fine = Device(8, 90, 0x210);
  fine.io_port_count = 0;
  std::vector<std::string> notes;
  const Scenario s = DefaultScenarioFor({short_range, inside, beyond, fine}, &notes);
  EXPECT_EQ(notes,
            (std::vector<std::string>{
                "Device006: ports overlap Device005, no card",
                "Device007: ports 0xFFF8-0x10007 run past the end of the I/O space, no card"}));
  Machine machine;
  auto built = BuildMachine(s, machine);
  ASSERT_TRUE(built.ok()) << built.error().ToString();
  // Devices 5 and 8 remain.
  EXPECT_EQ(machine.cards().size(), 2u);

  // The catalogue's spans are the card models' own.
  for (std::uint32_t board : KnownBoardIds()) {
    // A fresh machine for each board lets all of them use the same base. A board added to
    // KnownBoardIds() is covered without a change here.
    Machine probe;
    CardJumpers jumpers;
    jumpers.base = 0x300;
    auto card = MakeCard(board, probe, jumpers);
    ASSERT_NE(card, nullptr) << board;
    EXPECT_EQ(BoardPortSpan(board), card->io_port_count()) << BoardModelName(board);
  }
}

}  // namespace
}  // namespace sim
