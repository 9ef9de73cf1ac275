// Port and bit transfers on every card with digital lines: the registers
// each port uses, the input patterns a port reads, what the card drives
// after a write, masked and single-bit writes against the output shadow,
// loopbacks from outputs to inputs, and the split ports of the TRB-630.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dio/card_session.h"
#include "platform/testing/fake_device.h"

namespace trbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Direction codes for Settings(): 0 makes a port an input, 1 an output. They matter only on the
// TRB-640 and TRB-630.
constexpr std::uint16_t kAllInput[6] = {0, 0, 0, 0, 0, 0};
constexpr std::uint16_t kAllOutput[6] = {1, 1, 1, 1, 1, 1};

// Starts from the card's default settings and puts in direction codes where the card has them; for
// other cards the codes are ignored. The reference to an array of six lets callers pass a short
// braced list such as {0, 0, 3}, whose missing entries become 0.
qel::DeviceSettings Settings(std::uint32_t board_id, const std::uint16_t (&codes)[6]) {
  qel::DeviceSettings settings = SettingsFor(board_id);
  if (board_id == kBoardTrb640 || board_id == kBoardTrb630) {
    const int ports = board_id == kBoardTrb640 ? 6 : 3;
    // On the TRB-630 only the first three codes are copied, and the other entries keep what
    // SettingsFor() gave them.
    for (int i = 0; i < ports; ++i) settings.DigPortCfg[i] = codes[i];
  }
  return settings;
}

// A distinct pattern per port, with both nibbles different.
std::uint8_t PatternOf(int port) { return static_cast<std::uint8_t>(0x1E + 0x33 * port); }

// ---------------------------------------------------------------------------
// The port map.

struct MapCase {
  std::uint32_t board_id;
  // Only this many leading entries of the offset arrays count; the rest are zero and are not
  // looked at.
  int ports;
  // Offsets need not follow the port number: port 3 of the TRB-640 is at offset 4, as offset 3 is
  // skipped.
  std::array<std::uint16_t, 6> read_offsets;
  std::array<std::uint16_t, 6> write_offsets;
  // Decides whether reading an output port must show one register read in the trace or none.
  bool readback;  // DioReadOutputPort reads the card; else the shadow answers
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << "board " << c.board_id; }

class PortMap : public ::testing::TestWithParam<MapCase> {};

// Gives every port its own input pattern, then reads the ports one by one. A wrong offset shows
// twice, in the value and in the trace.
TEST_P(PortMap, ReadPortReadsTheInputPatternAtThePortsOffset) {
  const MapCase& c = GetParam();
  sim::Scenario scenario;
  sim::CardSpec& card = scenario.AddCard(0, c.board_id);
  // The patterns run 0x1E, 0x51, 0x84, 0xB7, 0xEA and 0x1D; the last is 0x11D cut to a byte.
  for (int port = 0; port < c.ports; ++port) card.Digital(port, Level(PatternOf(port)));
  CardSession session(scenario, Settings(c.board_id, kAllInput));
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);

  for (std::uint16_t port = 0; port < c.ports; ++port) {
    SCOPED_TRACE(port);
    session.ClearTrace();
    std::uint16_t value = 0xBEEF;
    ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{port, &value}), 0u);
    EXPECT_EQ(value, PatternOf(port));
    // ElementsAre demands exactly this one access, so an additional read of another register fails
    // as well.
    EXPECT_THAT(session.Trace(), ElementsAre(In(c.read_offsets[port], PatternOf(port))));
  }
}

// Writes each port and checks the value in four places: the register access, the card's lines, the
// shadow and the answer of DioReadOutputPort.
TEST_P(PortMap, WritePortDrivesThePortAndReadOutputPortReportsIt) {
  const MapCase& c = GetParam();
  sim::Scenario scenario;
  scenario.AddCard(0, c.board_id);
  CardSession session(scenario, Settings(c.board_id, kAllOutput));
  ASSERT_EQ(session.Open(), 0u);

  for (std::uint16_t port = 0; port < c.ports; ++port) {
    SCOPED_TRACE(port);
    // The complement of the port's input pattern, for instance 0xE1 for port 0, so it still
    // differs from port to port.
    const std::uint8_t value = PatternOf(port) ^ 0xFF;
    session.ClearTrace();
    ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{port, 0xFF, value}), 0u);
    EXPECT_THAT(session.Trace(), ElementsAre(Out(c.write_offsets[port], value)));
    EXPECT_EQ(session.card().DigitalOutput(port), value);
    EXPECT_EQ(session.record().DoShadow[port], value);

    // Drops the write from the trace, leaving only what reading the output back does.
    session.ClearTrace();
    std::uint16_t driven = 0xBEEF;
    ASSERT_EQ(session.Call(kCodeDioReadOutputPort, DioReadPortRecord{port, &driven}), 0u);
    EXPECT_EQ(driven, value);
    if (c.readback) {
      // The read goes to the write offset. This matters on the TRB-650, where outputs are at
      // offset 0 and inputs at offset 1.
      EXPECT_THAT(session.Trace(), ElementsAre(In(c.write_offsets[port], value)));
    } else {
      EXPECT_THAT(session.Trace(), IsEmpty());
    }
  }
}

// The TRB-650 is the only row whose read and write offsets differ. The TRB-640, TRB-650 and
// TRB-630 read their outputs back; for the others the shadow is the only record of what was
// written.
INSTANTIATE_TEST_SUITE_P(
    Cards, PortMap,
    ::testing::Values(MapCase{kBoardTrb620, 2, {3, 11}, {3, 11}, false},
                      MapCase{kBoardTrb621, 2, {3, 11}, {3, 11}, false},
                      MapCase{kBoardTrb622, 2, {3, 11}, {3, 11}, false},
                      MapCase{kBoardTrb623, 2, {3, 11}, {3, 11}, false},
                      MapCase{kBoardTrb640, 6, {0, 1, 2, 4, 5, 6}, {0, 1, 2, 4, 5, 6}, true},
                      MapCase{kBoardTrb660, 3, {0, 2, 3}, {0, 2, 3}, false},
                      MapCase{kBoardTrb650, 1, {1}, {0}, true},
                      MapCase{kBoardTrb630, 3, {4, 5, 6}, {4, 5, 6}, true}));

// ---------------------------------------------------------------------------
// Masked writes and the output shadow.

TEST(OutputShadow, MaskedWriteChangesOnlyTheMaskedLines) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb620);
  CardSession session(scenario, SettingsFor(kBoardTrb620));
  ASSERT_EQ(session.Open(), 0u);

  // Sets every bit of the shadow word to a known value, here 0x00F0, before the masked write.
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{1, 0xFFFF, 0x00F0}), 0u);
  session.ClearTrace();
  // Bits outside the mask come from the shadow: (0x00F0 & ~0x0F) | 0x05 gives 0x00F5, and its low
  // byte 0xF5 goes to the card.
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{1, 0x0F, 0x05}), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(11, 0xF5)));
  EXPECT_EQ(session.card().DigitalOutput(1), 0xF5);
  EXPECT_EQ(session.record().DoShadow[1], 0x00F5);

  // This card cannot read its outputs back: the shadow answers.
  session.ClearTrace();
  std::uint16_t driven = 0;
  ASSERT_EQ(session.Call(kCodeDioReadOutputPort, DioReadPortRecord{1, &driven}), 0u);
  EXPECT_EQ(driven, 0x00F5);
  EXPECT_THAT(session.Trace(), IsEmpty());
}

// Shadow and mask are 16 bits wide, but the port has 8 lines. A write that touches only the upper
// byte therefore sends the old low byte again, and the upper byte comes back only because this
// card answers from the shadow.
TEST(OutputShadow, UpperByteIsKeptInTheShadowOnly) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb620);
  CardSession session(scenario, SettingsFor(kBoardTrb620));
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{0, 0xFF, 0x3C}), 0u);
  session.ClearTrace();

  // The shadow goes from 0x003C to 0x123C, while the register gets 0x3C once more.
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{0, 0xFF00, 0x1200}), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(3, 0x3C)));
  std::uint16_t driven = 0;
  ASSERT_EQ(session.Call(kCodeDioReadOutputPort, DioReadPortRecord{0, &driven}), 0u);
  EXPECT_EQ(driven, 0x123C);
}

// The shadow belongs to the device and not to the handle, so a second open must not clear it.
TEST(OutputShadow, ShadowOutlivesFurtherOpensOfTheDevice) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb660);
  CardSession session(scenario, SettingsFor(kBoardTrb660));
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{2, 0xFF, 0x81}), 0u);

  DeviceHandle second = 0;
  // Opening takes the device number in the argument where the transfers take the handle, and
  // stores the new handle through the last argument.
  ASSERT_EQ(DriverProc(0, 0, kCodeDeviceOpen, 0, reinterpret_cast<std::uintptr_t>(&second)), 0u);
  const DioWriteBitRecord set_bit1{2, 1, 1};
  // Setting bit 1 on top of 0x81 gives 0x83. Had the second open reset the shadow, the card would
  // drive 0x02.
  ASSERT_EQ(DriverProc(0, 0, kCodeDioWriteBit, second, reinterpret_cast<std::uintptr_t>(&set_bit1)),
            0u);
  EXPECT_EQ(session.card().DigitalOutput(2), 0x83);
  // Closing takes the address of the handle, in the argument where transfers pass the handle
  // itself. The session's own handle stays open.
  ASSERT_EQ(DriverProc(0, 0, kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&second), 0), 0u);
}

struct BitWriteStep {
  std::uint16_t bit;
  std::uint16_t value;
  // Depends on all earlier steps, because each write starts from the shadow the last one left.
  std::uint8_t expected;  // what the port drives afterwards
};

TEST(WriteBit, SetsOrClearsOneLineAndKeepsTheOthers) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb620);
  CardSession session(scenario, SettingsFor(kBoardTrb620));
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{0, 0xFF, 0xF0}), 0u);

  // The port starts at 0xF0 and the steps must stay in this order. Bit 3 is set to reach 0xF9; the
  // value 2 then clears it again, as its bit 0 is 0, and the value 3 later sets bit 7 in the same
  // way as 1 would.
  const BitWriteStep steps[] = {
      {0, 1, 0xF1}, {3, 1, 0xF9}, {3, 2, 0xF1},  // an even value clears
      {7, 0, 0x71}, {7, 3, 0xF1},                // only bit 0 of the value counts
      {4, 0, 0xE1}, {0, 0, 0xE0},
  };
  for (const BitWriteStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "bit " << step.bit << " value " << step.value);
    session.ClearTrace();
    ASSERT_EQ(session.Call(kCodeDioWriteBit, DioWriteBitRecord{0, step.bit, step.value}), 0u);
    EXPECT_THAT(session.Trace(), ElementsAre(Out(3, step.expected)));
    EXPECT_EQ(session.card().DigitalOutput(0), step.expected);

    std::uint16_t bit = 0xBEEF;
    // Reads the line just written. After the second step 0xF9 >> 3 is 0x1F, whose lowest bit gives
    // 1.
    ASSERT_EQ(session.Call(kCodeDioReadOutputBit, DioReadBitRecord{0, step.bit, &bit}), 0u);
    EXPECT_EQ(bit, (step.expected >> step.bit) & 1);
  }
}

// 0xA6 has bits 1, 2, 5 and 7 set. Every bit read fetches the whole byte once from offset 5, where
// port 4 of the TRB-640 lies, and picks its line from it.
TEST(ReadBit, ReportsEachLineOfTheInputPattern) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb640).Digital(4, Level(0xA6));
  CardSession session(scenario, Settings(kBoardTrb640, kAllInput));
  ASSERT_EQ(session.Open(), 0u);
  for (std::uint16_t bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    session.ClearTrace();
    std::uint16_t value = 0xBEEF;
    ASSERT_EQ(session.Call(kCodeDioReadBit, DioReadBitRecord{4, bit, &value}), 0u);
    EXPECT_EQ(value, (0xA6 >> bit) & 1);
    EXPECT_THAT(session.Trace(), ElementsAre(In(5, 0xA6)));
  }
}

// The changes are given in seconds and the clock is moved to absolute times between them: 15 ms
// lies between the changes at 10 and 20 ms, and 25 ms after both. The first read relies on the
// clock still being short of 10 ms.
TEST(ReadPort, FollowsAChangingInputPattern) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb650)
      .Digital(0, {.initial = 0x01, .changes = {{0.010, 0x02}, {0.020, 0x04}}});
  CardSession session(scenario, SettingsFor(kBoardTrb650));
  ASSERT_EQ(session.Open(), 0u);
  std::uint16_t value = 0;
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{0, &value}), 0u);
  EXPECT_EQ(value, 0x01);
  session.machine().clock().AdvanceTo(15 * sim::kMillisecond);
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{0, &value}), 0u);
  EXPECT_EQ(value, 0x02);
  session.machine().clock().AdvanceTo(25 * sim::kMillisecond);
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{0, &value}), 0u);
  EXPECT_EQ(value, 0x04);
}

// ---------------------------------------------------------------------------
// Reading back what the card drives.

TEST(ReadOutputPort, ReadbackCardsRefreshTheShadowFromTheCard) {
  // A write made behind the library's back (WritePortByte) is seen by a card
  // that reads its outputs back, and a later bit write keeps it.
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb640);
  CardSession session(scenario, Settings(kBoardTrb640, kAllOutput));
  ASSERT_EQ(session.Open(), 0u);
  // 0x300 is the register of port 0, at offset 0 from the card's base. This path goes straight to
  // the address and leaves DoShadow alone.
  ASSERT_EQ(session.Call(kCodeWritePortByte, WritePortRecord{0x300, 0x0F}), 0u);

  std::uint16_t driven = 0;
  ASSERT_EQ(session.Call(kCodeDioReadOutputPort, DioReadPortRecord{0, &driven}), 0u);
  EXPECT_EQ(driven, 0x0F);
  // The value read from the card replaces the shadow. Without this the bit write below would start
  // from 0 and drive 0x80 instead of 0x8F.
  EXPECT_EQ(session.record().DoShadow[0], 0x0F);
  ASSERT_EQ(session.Call(kCodeDioWriteBit, DioWriteBitRecord{0, 7, 1}), 0u);
  EXPECT_EQ(session.card().DigitalOutput(0), 0x8F);
}

// The counterpart for a card without readback: the shadow stays at 0, so the next bit write works
// from 0 and the lines set around the library are lost.
TEST(ReadOutputPort, ShadowCardsDoNotSeeWritesMadeAroundTheLibrary) {
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb620);
  CardSession session(scenario, SettingsFor(kBoardTrb620));
  ASSERT_EQ(session.Open(), 0u);
  // Address 0x303 is the card's base 0x300 plus offset 3, the register of port 0.
  ASSERT_EQ(session.Call(kCodeWritePortByte, WritePortRecord{0x303, 0x0F}), 0u);

  std::uint16_t driven = 0xBEEF;
  ASSERT_EQ(session.Call(kCodeDioReadOutputPort, DioReadPortRecord{0, &driven}), 0u);
  EXPECT_EQ(driven, 0);
  ASSERT_EQ(session.Call(kCodeDioWriteBit, DioWriteBitRecord{0, 7, 1}), 0u);
  // Only bit 7 is left; the 0x0F written directly is overwritten, as the shadow never held it.
  EXPECT_EQ(session.card().DigitalOutput(0), 0x80);
}

// ---------------------------------------------------------------------------
// Loopbacks: an output port wired to an input port of the same card.

struct LoopbackCase {
  std::uint32_t board_id;
  std::uint16_t out_port;
  std::uint16_t in_port;
  // A built-in array and not a std::array, because Settings() takes a reference to exactly this
  // type.
  std::uint16_t codes[6];
};

void PrintTo(const LoopbackCase& c, std::ostream* os) {
  *os << "board " << c.board_id << " port " << c.out_port << " -> " << c.in_port;
}

class Loopback : public ::testing::TestWithParam<LoopbackCase> {};

// Checks writes from the far end of the wire, through the input port, so the result depends
// neither on the shadow nor on readback.
TEST_P(Loopback, WhatIsWrittenIsReadOnTheWiredInput) {
  const LoopbackCase& c = GetParam();
  sim::Scenario scenario;
  // The input port is named first and the output port that feeds it last.
  scenario.AddCard(0, c.board_id).DigitalLoopback(c.in_port, 0, c.out_port);
  CardSession session(scenario, Settings(c.board_id, c.codes));
  ASSERT_EQ(session.Open(), 0u);

  // Covers no lines, all lines, two complementary mixed patterns and the lowest and highest line
  // alone.
  for (std::uint16_t value : {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{c.out_port, 0xFF, value}), 0u);
    std::uint16_t read = 0xBEEF;
    ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{c.in_port, &read}), 0u);
    EXPECT_EQ(read, value);
  }

  // Masked and single-bit writes keep the other lines, as seen from the far
  // end of the wire.
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{c.out_port, 0xFF, 0x96}), 0u);
  // Replaces the upper half only: 0x96 becomes 0x36. Setting bit 0 next makes it 0x37, in which
  // bit 4 is 1 and bit 7 is 0, as the bit reads below expect.
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{c.out_port, 0xF0, 0x30}), 0u);
  ASSERT_EQ(session.Call(kCodeDioWriteBit, DioWriteBitRecord{c.out_port, 0, 1}), 0u);
  std::uint16_t read = 0;
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{c.in_port, &read}), 0u);
  EXPECT_EQ(read, 0x37);
  std::uint16_t bit = 0;
  ASSERT_EQ(session.Call(kCodeDioReadBit, DioReadBitRecord{c.in_port, 4, &bit}), 0u);
  EXPECT_EQ(bit, 1u);
  ASSERT_EQ(session.Call(kCodeDioReadBit, DioReadBitRecord{c.in_port, 7, &bit}), 0u);
  EXPECT_EQ(bit, 0u);
}

// Where a row wires a port to its own number, the card has separate input and output lines under
// that number. On the TRB-640 and TRB-630 a whole port has one direction at a time, so two
// different ports are needed.
INSTANTIATE_TEST_SUITE_P(Wires, Loopback,
                         ::testing::Values(LoopbackCase{kBoardTrb620, 1, 1, {}},
                                           LoopbackCase{kBoardTrb623, 0, 0, {}},
                                           LoopbackCase{kBoardTrb640, 0, 3, {1, 0, 0, 0, 0, 0}},
                                           LoopbackCase{kBoardTrb640, 5, 1, {0, 0, 0, 0, 0, 1}},
                                           LoopbackCase{kBoardTrb630, 1, 0, {0, 1, 0}},
                                           LoopbackCase{kBoardTrb650, 0, 0, {}},
                                           LoopbackCase{kBoardTrb660, 2, 0, {}}));

// ---------------------------------------------------------------------------
// Split ports of the TRB-630: port C with one half in, the other out.

struct SplitCase {
  // Code 3 makes bits 0 to 3 inputs and bits 4 to 7 outputs; code 4 is the reverse. The two masks
  // must therefore complement each other.
  std::uint16_t code;
  std::uint8_t input_half;   // mask of the input lines
  std::uint8_t output_half;  // mask of the output lines
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << "code " << c.code; }

class SplitPort : public ::testing::TestWithParam<SplitCase> {};

// Walks port 2 through every operation for one split code: whole port in, whole port out,
// readback, then each bit in turn. The checks mask with the two halves, so the same body serves
// both codes.
TEST_P(SplitPort, EachOperationSeesOnlyItsHalf) {
  const SplitCase& c = GetParam();
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb630).Digital(2, Level(0xA5));
  CardSession session(scenario, Settings(kBoardTrb630, {0, 0, c.code}));
  ASSERT_EQ(session.Open(), 0u);

  // The input half of what is read; the output half reads as 0.
  std::uint16_t value = 0xBEEF;
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{2, &value}), 0u);
  // With code 3 the pattern 0xA5 is reported as 0x05, with code 4 as 0xA0.
  EXPECT_EQ(value, 0xA5 & c.input_half);

  // The whole byte is written; the card drives only its output half.
  session.ClearTrace();
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{2, 0xFF, 0x3C}), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(6, 0x3C)));
  // An empty optional must stop the test here, as the next check and the last one of this test
  // dereference it.
  ASSERT_TRUE(session.card().DigitalOutput(2).has_value());
  EXPECT_EQ(*session.card().DigitalOutput(2) & c.output_half, 0x3C & c.output_half);

  // Reading back keeps only the output half, in the shadow too.
  ASSERT_EQ(session.Call(kCodeDioReadOutputPort, DioReadPortRecord{2, &value}), 0u);
  EXPECT_EQ(value, 0x3C & c.output_half);
  // Right after the write the other half was still part of the byte sent. Readback drops it: 0x3C
  // becomes 0x30 with code 3 and 0x0C with code 4.
  EXPECT_EQ(session.record().DoShadow[2], 0x3C & c.output_half);

  // Bits: each operation only in its own half.
  for (std::uint16_t bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    const bool in_input_half = (c.input_half >> bit) & 1;
    std::uint16_t b = 0xBEEF;
    // Only the returned errors matter in this loop, so both bit reads may share one result word.
    const std::uint32_t read = session.Call(kCodeDioReadBit, DioReadBitRecord{2, bit, &b});
    const std::uint32_t read_out =
        session.Call(kCodeDioReadOutputBit, DioReadBitRecord{2, bit, &b});
    const std::uint32_t write = session.Call(kCodeDioWriteBit, DioWriteBitRecord{2, bit, 1});
    // The same bit number is valid for reading an input and refused for the two output operations,
    // or the other way round; no bit is accepted by all three.
    if (in_input_half) {
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(read_out, session.Error(ErrInvalidParameter));
      EXPECT_EQ(write, session.Error(ErrInvalidParameter));
    } else {
      EXPECT_EQ(read, session.Error(ErrInvalidParameter));
      EXPECT_EQ(read_out, 0u);
      EXPECT_EQ(write, 0u);
    }
  }
  // Every output bit was set to 1 in the loop, so all lines of that half must be high by now,
  // whatever the port write left.
  EXPECT_EQ(*session.card().DigitalOutput(2) & c.output_half, c.output_half);
}

INSTANTIATE_TEST_SUITE_P(Codes, SplitPort,
                         ::testing::Values(SplitCase{3, 0x0F, 0xF0}, SplitCase{4, 0xF0, 0x0F}));

TEST(SplitPort, LoopbackAcrossTheHalvesOfPortC) {
  // Port C's output half wired back to port A: only that half reaches it.
  sim::Scenario scenario;
  // Port A reads the wire that comes from port C; port A itself is an input through its code 0.
  scenario.AddCard(0, kBoardTrb630).DigitalLoopback(0, 0, 2);
  CardSession session(scenario, Settings(kBoardTrb630, {0, 0, 3}));
  ASSERT_EQ(session.Open(), 0u);
  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{2, 0xFF, 0x5A}), 0u);
  std::uint16_t read = 0;
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{0, &read}), 0u);
  // Only bits 4 to 7 are driven with code 3, so 0x5A arrives as 0x50 there. The lower four lines
  // have no driver on port C and are masked out.
  EXPECT_EQ(read & 0xF0, 0x50);
}

// ---------------------------------------------------------------------------
// Port 0 of the analog cards with expansion boards.

struct ExpansionCase {
  const char* name;
  std::uint32_t channel0_board;
  std::uint32_t channel1_board;
  // Where a write to port 0 must land: 3 is the port's own register, 11 is the one port 1 uses in
  // the port map above.
  std::uint16_t write_offset;
};

void PrintTo(const ExpansionCase& c, std::ostream* os) { *os << c.name; }

class ExpansionRule : public ::testing::TestWithParam<ExpansionCase> {};

// Expansion boards can move the write of port 0 to offset 11. Only the register changes: the value
// stays in port 0's shadow, and reads still use offset 3.
TEST_P(ExpansionRule, Port0WriteGoesWhereTheMultiplexerLeavesRoom) {
  const ExpansionCase& c = GetParam();
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb620);
  qel::DeviceSettings settings = SettingsFor(kBoardTrb620);
  // Both entries are replaced before the session is built; between the cases only the board type,
  // the first field, varies.
  settings.daughters[0] = {c.channel0_board, 16, 0, 1.0f, 1, 0};
  settings.daughters[1] = {c.channel1_board, 16, 0, 1.0f, 1, 0};
  CardSession session(scenario, settings);
  ASSERT_EQ(session.Open(), 0u);
  session.ClearTrace();

  ASSERT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{0, 0xFF, 0x42}), 0u);
  EXPECT_THAT(session.Trace(), ElementsAre(Out(c.write_offset, 0x42)));
  EXPECT_EQ(session.record().DoShadow[0], 0x42);  // still port 0's shadow
  // Although the byte went to the register of port 1, that port's shadow must not take it over.
  EXPECT_EQ(session.record().DoShadow[1], 0);
  // Reads of port 0 stay at offset 3.
  session.ClearTrace();
  std::uint16_t value = 0;
  ASSERT_EQ(session.Call(kCodeDioReadPort, DioReadPortRecord{0, &value}), 0u);
  // Guards the indexing below. Only the offset is compared, as this test gives port 0 no input
  // pattern.
  ASSERT_EQ(session.Trace().size(), 1u);
  EXPECT_EQ(session.Trace()[0].offset, 3);
}

// Offset 3 is kept when neither channel has a board or when channel 0 has a KSB-560. Every other
// row goes to 11, including the last, where channel 0 is empty but channel 1 is not.
INSTANTIATE_TEST_SUITE_P(
    Boards, ExpansionRule,
    ::testing::Values(ExpansionCase{"NoExpansion", qel::kKsbNone, qel::kKsbNone, 3},
                      ExpansionCase{"Ksb550OnChannel0", qel::kKsb550, qel::kKsbNone, 11},
                      ExpansionCase{"Ksb540OnChannel0", qel::kKsb540, qel::kKsbNone, 11},
                      ExpansionCase{"Ksb560OnChannel0", qel::kKsb560, qel::kKsbNone, 3},
                      // Enabled, but nothing on channel 0: not a KSB-560.
                      ExpansionCase{"OnlyChannel1", qel::kKsbNone, qel::kKsb520, 11}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Failed kernel requests are not reported.

TEST(KernelFailure, FailedWriteStillUpdatesTheShadowAndFailedReadbackStoresZero) {
  // The device is backed by a fake kernel provider here and not by a simulated card, so that
  // single requests can be made to fail. The settings must be stored before the open.
  TempHive hive;
  qel::DeviceSettings settings = Settings(kBoardTrb640, kAllOutput);
  // WriteDeviceSettings() is given no device number, so the number has to be set here first. It
  // must match the 4 passed to the open call and the 4 that ends the fake device's name.
  qel::CurrentDeviceNumber = 4;
  ASSERT_EQ(qel::WriteDeviceSettings(&settings), 0u);
  platform::testing::FakeDeviceProvider kernel;
  kernel.AddDevice("QELTRBS4");
  DeviceHandle handle = 0;
  ASSERT_EQ(DriverProc(0, 0, kCodeDeviceOpen, 4, reinterpret_cast<std::uintptr_t>(&handle)), 0u);
  auto* record = qel::RecordFromHandle(handle);

  // Installed after the open, so that opening the device is not affected. From here on every
  // request is answered with ERROR_GEN_FAILURE.
  kernel.SetResponder([](const platform::testing::DeviceRequest&) {
    platform::testing::DeviceReply reply;
    reply.error = ERROR_GEN_FAILURE;
    return reply;
  });
  DioWritePortRecord write{4, 0xFF, 0x77};
  EXPECT_EQ(DriverProc(0, 0, kCodeDioWritePort, handle, reinterpret_cast<std::uintptr_t>(&write)),
            0u);
  // The call reports success and the shadow takes 0x77 although the request failed, so on such an
  // error the shadow and the card's lines can differ.
  EXPECT_EQ(record->DoShadow[4], 0x77);

  std::uint16_t driven = 0xBEEF;
  DioReadPortRecord readback{4, &driven};
  EXPECT_EQ(
      DriverProc(0, 0, kCodeDioReadOutputPort, handle, reinterpret_cast<std::uintptr_t>(&readback)),
      0u);
  // A failed readback is not reported either. The caller gets 0 instead of the 0xBEEF put there
  // before, and that 0 also replaces the 0x77 in the shadow.
  EXPECT_EQ(driven, 0);
  EXPECT_EQ(record->DoShadow[4], 0);

  ASSERT_EQ(DriverProc(0, 0, kCodeDeviceClose, reinterpret_cast<std::uintptr_t>(&handle), 0), 0u);
}

}  // namespace
}  // namespace trbtest
