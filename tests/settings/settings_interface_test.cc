// Storing a configuration by device number: what the card and the kernel
// driver accept is stored, what they would refuse is not, and each refusal
// names its one cause and the accepted values.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qeltrbs.h"
#include "support/temp_hive.h"

namespace {

// Builds the result a device call returns: the device number plus one sits above bit 12 and the
// error code below it. Device 7 with code 2 gives 8 * 4096 + 2 = 32770. Adding one keeps device 0
// distinct from a plain code, which belongs to no device.
std::uint32_t Dev(std::uint32_t n, std::uint32_t code) { return ((n + 1) << 12) + code; }

// The words include the cause kept from the last refusal, so call this straight after the call
// being examined, before another one can fail.
std::string Text(std::uint32_t result) {
  char text[512];
  QelResultText(result, text, sizeof(text));
  return text;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If the defaults are
// refused, the test is marked failed but carries on with whatever the record then holds.
QelDeviceSettings Defaults(std::uint32_t board_id) {
  QelDeviceSettings s{};
  EXPECT_EQ(QelDefaultSettings(board_id, &s), 0u) << board_id;
  return s;
}

// The catalogue gives no count: indexes run up from 0 until a call returns nonzero, and that
// result ends the list.
std::vector<QelBoard> Boards() {
  std::vector<QelBoard> boards;
  QelBoard board{};
  for (std::uint32_t i = 0; QelBoardAt(i, &board) == 0; ++i) boards.push_back(board);
  return boards;
}

// gtest builds a new fixture for each test, so each one has its own hive_, and device numbers can
// be reused between tests.
class SettingsInterface : public ::testing::Test {
 protected:
  // Asks twice: first with no buffer to learn the count, then with a vector of that size. On the
  // second call count is both the capacity passed in and the number returned.
  std::vector<std::uint32_t> Devices() {
    std::uint32_t count = 0;
    EXPECT_EQ(QelListDevices(nullptr, 0, &count), 0u);
    std::vector<std::uint32_t> numbers(count);
    EXPECT_EQ(QelListDevices(numbers.data(), count, &count), 0u);
    return numbers;
  }

  trbtest::TempHive hive_;
};

TEST_F(SettingsInterface, StoresReadsListsAndRemoves) {
  QelDeviceSettings trb623 = Defaults(kBoardTrb623);
  EXPECT_EQ(trb623.io_port_count, 22u);  // what its dialog starts from
  // Type 261 is the KSB-540, placed on channel 2. The fourth value is its gain, and 1 is the only
  // one it offers.
  trb623.expansion[2] = {261, 0, 0, 1.0f, 1, 0};
  // The second write runs only if the assertion fails, since gtest evaluates the streamed message
  // only then.
  ASSERT_EQ(QelWriteSettings(0, &trb623), 0u) << Text(QelWriteSettings(0, &trb623));
  // The store updates the record; the card's 32 ports are what it occupies.
  EXPECT_STREQ(trb623.device_name, "TRB-623 I/O=300H");
  EXPECT_EQ(trb623.io_port_count, 32u);
  // One expansion entry was filled in above, and the store derives the count from it.
  EXPECT_EQ(trb623.num_exp_chan, 1u);

  QelDeviceSettings trb630 = Defaults(kBoardTrb630);
  // The first address past device 0's 32 ports, 0x300-0x31F; an overlap would be refused.
  trb630.base_address = 0x320;
  ASSERT_EQ(QelWriteSettings(7, &trb630), 0u);

  QelDeviceSettings read{};
  ASSERT_EQ(QelReadSettings(0, &read), 0u);
  EXPECT_EQ(read.board_id, static_cast<std::uint32_t>(kBoardTrb623));
  EXPECT_EQ(read.io_port_count, 32u);
  EXPECT_EQ(read.expansion[2].board_type, 261u);
  EXPECT_EQ(Devices(), (std::vector<std::uint32_t>{0, 7}));
  EXPECT_NE(hive_.Text().find("QELDAQ\\Device007"), std::string::npos);

  ASSERT_EQ(QelRemoveSettings(7), 0u);
  EXPECT_EQ(Devices(), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(hive_.Text().find("Device007"), std::string::npos) << hive_.Text();
  // Once removed, the number behaves as unconfigured for both calls: a second removal is an error,
  // not a silent success.
  EXPECT_EQ(QelReadSettings(7, &read), Dev(7, ErrNoConfiguration));
  EXPECT_EQ(QelRemoveSettings(7), Dev(7, ErrNoConfiguration));
  EXPECT_EQ(Text(Dev(7, ErrNoConfiguration)),
            "device 7: no configuration stored (2): device 7 is not configured");
}

// Every configuration a settings dialog can store is accepted: its defaults,
// each base address of its list and each interrupt level of its list.
TEST_F(SettingsInterface, AcceptsWhatTheDialogsOffer) {
  for (const QelBoard& board : Boards()) {
    QelDeviceSettings s = Defaults(board.board_id);
    EXPECT_EQ(QelCheckSettings(0, &s), 0u) << board.model << ": " << Text(QelCheckSettings(0, &s));
    // No device is stored in this test, so only the board's own address list decides. The last
    // address is included.
    for (std::uint32_t base = board.base_first; base <= board.base_last; base += board.base_step) {
      s.base_address = base;
      ASSERT_EQ(QelCheckSettings(0, &s), 0u) << board.model << " at " << base;
    }
    // Starts from the defaults again, because the loop above left the base at its last value.
    s = Defaults(board.board_id);
    for (std::uint32_t level = 0; level < 32; ++level) {
      // Bit n of the mask stands for level n, and bit 0 for no interrupt.
      if ((board.interrupts >> level & 1u) == 0) continue;
      s.interrupt = level == 0 ? 0 : level;
      // Two interrupts on one level are refused on the TRB-640, so the level already used by the
      // second one is passed over.
      if (s.interrupt == s.interrupt1) continue;
      EXPECT_EQ(QelCheckSettings(0, &s), 0u) << board.model << " IRQ " << level;
    }
  }
}

TEST_F(SettingsInterface, RefusesWhatTheCardOrTheDriverWouldRefuse) {
  struct Case {
    const char* name;
    std::uint32_t board_id;
    std::function<void(QelDeviceSettings&)> change;
    std::uint32_t code;
    // Matched as a substring, so it may stop before the end of a long message, as the list of
    // expansion types does.
    const char* cause;
  };
  const Case cases[] = {
      {"base between jumper settings", kBoardTrb621, [](auto& s) { s.base_address = 0x301; },
       ErrInvalidParameter,
       "base address 0x301: the TRB-621's jumpers offer 0x0 to 0x3F0 in steps of 0x10"},
      {"base beyond the jumpers", kBoardTrb610, [](auto& s) { s.base_address = 0x100; },
       ErrInvalidParameter,
       "base address 0x100: the TRB-610's jumpers offer 0x200 to 0x3F8 in steps of 0x8"},
      {"interrupt the driver refuses", kBoardTrb621, [](auto& s) { s.interrupt = 1; },
       ErrInvalidParameter, "interrupt 1: the TRB-621 takes IRQ 2-7"},
      {"interrupt off the TRB-630's jumper", kBoardTrb630, [](auto& s) { s.interrupt = 7; },
       ErrInvalidParameter, "interrupt 7: the TRB-630 takes IRQ 5, 9-12 or 15, or none (0)"},
      {"TRB-640 on one level twice", kBoardTrb640, [](auto& s) { s.interrupt1 = s.interrupt; },
       ErrInvalidParameter, "second interrupt 5: the TRB-640's two interrupts need two levels"},
      {"DMA channel", kBoardTrb621, [](auto& s) { s.dma = 2; }, ErrInvalidParameter,
       "DMA channel 2: the TRB-621 takes DMA channel 1 or 3"},
      {"pacer clock", kBoardTrb620, [](auto& s) { s.timer_clock = 5; }, ErrInvalidParameter,
       "pacer clock 5 MHz: the TRB-620's is 1 or 10 MHz"},
      {"cold-junction channel", kBoardTrb621,
       [](auto& s) {
         // Differential wiring leaves channels 0-7, which makes 8 the first one out of range.
         s.chan_config = 1;
         s.cjc_channel = 8;
       },
       ErrInvalidParameter,
       "cold-junction channel 8: the TRB-621 is set for 8 differential inputs, channels 0-7 (or "
       "none)"},
      {"expansion gain", kBoardTrb621, [](auto& s) { s.expansion[2] = {261, 16, 0, 10.0f, 1, 0}; },
       ErrInvalidParameter, "gain 10 of the KSB-540 on channel 2: it offers only the gain 1"},
      {"expansion type", kBoardTrb621, [](auto& s) { s.expansion[0] = {300, 8, 0, 1.0f, 0, 0}; },
       ErrInvalidParameter, "expansion board type 300 on channel 0: the types are 256 KSB-550"},
      {"output range", kBoardTrb610, [](auto& s) { s.outputs[1].voltage_high = 12; },
       ErrInvalidParameter, "output 1 range 0 to 12 V (internal reference): the TRB-610 offers"},
      {"TRB-623 output range", kBoardTrb623,
       [](auto& s) {
         s.outputs[0].voltage_high = 10;
         s.outputs[0].voltage_low = -10;
       },
       ErrInvalidParameter,
       "output 0 range -10 to 10 V: the TRB-623 offers 0 to 5 V and 0 to 10 V"},
      {"split port off port C", kBoardTrb630, [](auto& s) { s.port_directions[0] = 3; },
       ErrInvalidParameter, "port 0 direction 3: the TRB-630's port 0 is in (0) or out (1)"},
      {"unknown board", kBoardTrb621, [](auto& s) { s.board_id = 57; }, ErrNotSupported,
       "board ID 57 is not a TRB card (55 TRB-620, 109 TRB-621"},
  };
  for (const Case& c : cases) {
    QelDeviceSettings s = Defaults(c.board_id);
    // Each case spoils otherwise acceptable defaults in one respect, so the refusal can have only
    // one cause.
    c.change(s);
    const std::uint32_t result = QelWriteSettings(3, &s);
    EXPECT_EQ(result, Dev(3, c.code)) << c.name;
    // Taken before Devices() makes further library calls.
    const std::string text = Text(result);
    // The leading ": " ties the cause to the start of its part of the message.
    EXPECT_NE(text.find(std::string(": ") + c.cause), std::string::npos) << c.name << ": " << text;
    // A message offering alternatives would contain " or is "; a refusal has to settle on one
    // cause.
    EXPECT_EQ(text.find(" or is "), std::string::npos) << text;
    EXPECT_TRUE(Devices().empty()) << c.name << ": a refused configuration was stored";
  }
}

TEST_F(SettingsInterface, RefusesPortsAnotherDeviceOccupies) {
  QelDeviceSettings trb623 = Defaults(kBoardTrb623);
  ASSERT_EQ(QelWriteSettings(0, &trb623), 0u);  // 0x300-0x31F

  QelDeviceSettings trb630 = Defaults(kBoardTrb630);
  // Falls in the upper half of device 0's range, so the bases differ but the ports collide.
  trb630.base_address = 0x310;
  const std::uint32_t refused = QelWriteSettings(1, &trb630);
  EXPECT_EQ(refused, Dev(1, ErrInvalidParameter));
  EXPECT_EQ(Text(refused),
            "device 1: invalid parameter (10): ports 0x310-0x31F overlap device 0, the TRB-623 at "
            "0x300-0x31F");
  trb630.base_address = 0x320;
  EXPECT_EQ(QelWriteSettings(1, &trb630), 0u);
  // A device does not overlap itself: rewriting device 0 where it is works.
  EXPECT_EQ(QelWriteSettings(0, &trb623), 0u);
  // Moving it onto the TRB-630 does not.
  trb623.base_address = 0x320;
  // Device 0 is left out of its own comparison, but device 1 now holds 0x320. This only checks, so
  // the stored device 0 stays where it was.
  EXPECT_EQ(QelCheckSettings(0, &trb623), Dev(0, ErrInvalidParameter));
}

TEST_F(SettingsInterface, CataloguesEndWithNotSupportedAndNullRecordsAreRefused) {
  const auto boards = Boards();
  // The catalogue's size and order are both pinned here: adding or moving a board changes these
  // expectations.
  ASSERT_EQ(boards.size(), 9u);
  EXPECT_STREQ(boards[1].model, "TRB-621");
  EXPECT_EQ(boards[3].port_span, 32u);
  QelExpansionBoard ksb{};
  std::vector<std::string> names;
  for (std::uint32_t i = 0; QelExpansionBoardAt(i, &ksb) == 0; ++i) names.push_back(ksb.model);
  EXPECT_EQ(names, (std::vector<std::string>{"KSB-550", "KSB-520", "KSB-530", "KSB-560", "KSB-510",
                                             "KSB-540"}));
  // Six boards occupy indexes 0-5, so 6 is the first past the end. Catalogue calls concern no
  // device, hence the plain code without Dev().
  EXPECT_EQ(QelExpansionBoardAt(6, &ksb), static_cast<std::uint32_t>(ErrNotSupported));
  // With both a null record and an unknown board, the null record is reported; the same ID with a
  // real record gives ErrNotSupported.
  EXPECT_EQ(QelDefaultSettings(57, nullptr), static_cast<std::uint32_t>(ErrInvalidParameter));
  QelDeviceSettings s{};
  EXPECT_EQ(QelDefaultSettings(57, &s), static_cast<std::uint32_t>(ErrNotSupported));
  // A call that takes a device number puts it in the result even when the record is null.
  EXPECT_EQ(QelWriteSettings(2, nullptr), Dev(2, ErrInvalidParameter));
  EXPECT_EQ(QelListDevices(nullptr, 0, nullptr), static_cast<std::uint32_t>(ErrInvalidParameter));
}

}  // namespace
