// The TRB-610 and the digital cards driven through their registers in the
// sequences the library writes.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "fake_signals.h"
#include "sim/cards/trb610.h"
#include "sim/cards/trb630.h"
#include "sim/cards/trb640.h"
#include "sim/cards/trb650.h"
#include "sim/cards/trb660.h"

namespace sim {
namespace {

using testing::CardFixture;
using testing::SteppedLevels;

TEST(MakeCardTest, EveryBoardIdHasItsModel) {
  struct Case {
    std::uint32_t id;
    std::uint16_t ports;
  };
  const Case cases[] = {{55, 16},  {109, 16}, {110, 16}, {177, 32}, {147, 8},
                        {148, 16}, {56, 16},  {127, 4},  {90, 4}};
  for (const Case& c : cases) {
    Machine machine;
    Card* card = machine.AddCard(c.id, CardJumpers{.base = 0x200});
    ASSERT_NE(card, nullptr) << c.id;
    EXPECT_EQ(card->board_id(), c.id);
    EXPECT_EQ(card->io_port_count(), c.ports) << c.id;
    EXPECT_EQ(machine.CardAt(0x200), card);
  }
  Machine machine;
  EXPECT_EQ(MakeCard(0, machine, CardJumpers{}), nullptr);
  EXPECT_EQ(MakeCard(111, machine, CardJumpers{}), nullptr);
}

class Trb610Test : public CardFixture {
 protected:
  // AOBinaryOut on the TRB-610.
  void BinaryOut(int channel, std::uint16_t code) {
    Out(kTrb610EnableOffset, 0xFF);
    Out(channel == 0 ? kTrb610Ch0LowOffset : kTrb610Ch1LowOffset, code & 0xFF);
    Out(channel == 0 ? kTrb610Ch0HighOffset : kTrb610Ch1HighOffset, code >> 8);
  }
};

TEST_F(Trb610Test, OutputsFollowTheirRangeJumpers) {
  struct Case {
    AoJumpers range;
    std::uint16_t code;
    double volts;
    double milliamps;
  };
  const Case cases[] = {
      {{false, 10.0, -10.0, false}, 2048, 0.0, 0.0},
      {{false, 10.0, -10.0, false}, 0, -10.0, 0.0},
      {{false, 10.0, -10.0, false}, 4095, 10.0 - 20.0 / 4096, 0.0},
      {{false, 2.5, -2.5, false}, 1024, -1.25, 0.0},
      {{false, 5.0, 0.0, false}, 2048, 2.5, 0.0},
      {{true, 7.5, 0.0, false}, 2048, 7.5, 0.0},    // 0 to 2 x VREF: VREF is mid code
      {{true, 7.5, 0.0, false}, 1024, 3.75, 0.0},
      {{true, 7.5, -7.5, false}, 3072, 3.75, 0.0},  // +/- VREF
      {{false, 0.0, 0.0, true}, 0, 0.0, 4.0},
      {{false, 0.0, 0.0, true}, 2048, 0.0, 12.0},
  };
  for (const Case& c : cases) {
    Machine machine;
    CardJumpers j;
    j.ao[1] = c.range;
    Card* card = machine.AddCard(147, j);
    IoBus& bus = machine.bus();
    bus.OutByte(0x305, 0xFF);
    bus.OutByte(0x302, c.code & 0xFF);
    bus.OutByte(0x303, c.code >> 8);
    EXPECT_NEAR(card->AnalogOutputVolts(1), c.volts, 1e-9) << c.code;
    EXPECT_NEAR(card->AnalogOutputMilliamps(1), c.milliamps, 1e-9) << c.code;
  }
}

TEST_F(Trb610Test, OutputEnableAndSynchronousUpdate) {
  CardJumpers j;
  j.ao[0] = {false, 10.0, 0.0, false};
  j.ao[1] = {false, 10.0, 0.0, false};
  Plug(147, j);
  Out(kTrb610Ch0LowOffset, 0x00);
  Out(kTrb610Ch0HighOffset, 0x08);
  EXPECT_EQ(card_->AnalogOutputVolts(0), 0.0);  // outputs not yet enabled
  BinaryOut(0, 0x800);
  EXPECT_DOUBLE_EQ(card_->AnalogOutputVolts(0), 5.0);
  EXPECT_EQ(In(0), 0xFF);  // nothing to read

  // With the SYNC jumper both outputs change on the write to offset 4.
  Machine machine;
  j.sync_ao = true;
  Card* sync = machine.AddCard(147, j);
  IoBus& bus = machine.bus();
  auto write = [&](int ch, std::uint16_t code) {
    bus.OutByte(0x305, 0xFF);
    bus.OutByte(0x300 + 2 * ch, code & 0xFF);
    bus.OutByte(0x301 + 2 * ch, code >> 8);
  };
  write(0, 1024);
  write(1, 3072);
  EXPECT_EQ(sync->AnalogOutputVolts(0), 0.0);
  EXPECT_EQ(sync->AnalogOutputVolts(1), 0.0);
  bus.OutByte(0x304, 0xFF);
  EXPECT_DOUBLE_EQ(sync->AnalogOutputVolts(0), 2.5);
  EXPECT_DOUBLE_EQ(sync->AnalogOutputVolts(1), 7.5);
}

class Trb630Test : public CardFixture {
 protected:
  void SetUp() override { Plug(148, CardJumpers{.base = 0x2A0, .irq = 10}); }
};

// DioProgramPorts' two writes, then port transfers.
TEST_F(Trb630Test, DirectionWordAndPorts) {
  SteppedLevels a(0x3C), c(0xA5);
  card_->SetDigitalInput(0, &a);
  card_->SetDigitalInput(2, &c);
  EXPECT_EQ(In(kTrb630DirectionOffset), 0x1B);  // power-on: all inputs
  Out(kTrb630PortAOffset + 1, 0x77);            // latch only: B is input
  EXPECT_EQ(card_->DigitalOutput(1), std::nullopt);
  // A input, B output, C low input / high output (code 3).
  Out(kTrb630DirectionOffset, 0x11);
  EXPECT_EQ(card_->DigitalOutput(1), std::nullopt);  // drivers still off
  Out(kTrb630ControlOffset, 0xFF);
  EXPECT_EQ(card_->DigitalOutput(0), std::nullopt);
  EXPECT_EQ(card_->DigitalOutput(1), std::optional<std::uint8_t>(0x77));
  Out(kTrb630PortAOffset + 2, 0x9F);
  EXPECT_EQ(In(kTrb630PortAOffset), 0x3C);
  EXPECT_EQ(In(kTrb630PortAOffset + 1), 0x77);  // output read back
  EXPECT_EQ(In(kTrb630PortAOffset + 2), 0x95);  // high half latch, low half input
  EXPECT_EQ(card_->DigitalOutput(2), std::optional<std::uint8_t>(0x9F));
  // Everything output (0x00), then all input again (0x1B).
  Out(kTrb630DirectionOffset, 0x00);
  Out(kTrb630PortAOffset, 0x42);
  EXPECT_EQ(In(kTrb630PortAOffset), 0x42);
  Out(kTrb630DirectionOffset, 0x1B);
  EXPECT_EQ(In(kTrb630PortAOffset), 0x3C);
}

// The library's counter sequences on the TRB-630's 8254 (offsets 0-3).
TEST_F(Trb630Test, CountersOnTheCrystalOrAnExternalInput) {
  // CounterPulseStart(1, 0.001 s): mode 3, count 10000 on 10 MHz.
  Out(3, 0x76);
  Out(1, 0x10);
  Out(1, 0x27);
  Nanos t = Now();
  auto* timer_card = card_;
  AdvanceTo(t + 10 * kMillisecond);
  int highs = 0;
  for (int i = 0; i < 40; ++i) {  // sample every 0.25 ms for 10 ms
    highs += timer_card->CounterOut(1);
    AdvanceBy(250 * kMicrosecond);
  }
  EXPECT_EQ(highs, 20);
  // CounterEventStart(2) with 1234 pulses wired to counter 2.
  testing::PeriodicPulses pulses(Now() + 5 * kMicrosecond, 10 * kMicrosecond, 1235);
  card_->SetCounterClock(2, &pulses);
  Out(3, 0xB0);
  Out(2, 0xFF);
  Out(2, 0xFF);
  AdvanceBy(50 * kMillisecond);
  Out(3, 0x80);  // latch
  std::uint16_t v = In(2);
  v |= In(2) << 8;
  EXPECT_EQ(v, 0xFFFF - 1234);  // the first pulse after the write loads the count
  // CounterReset(0): mode 5, count 0: the out pin stays high, waiting for a gate edge.
  Out(3, 0x3A);
  Out(0, 0);
  Out(0, 0);
  AdvanceBy(20 * kMillisecond);
  EXPECT_TRUE(card_->CounterOut(0));
}

TEST_F(Trb630Test, InterruptFollowsPc0WhenEnabled) {
  SteppedLevels c(0x00);
  c.At(1 * kMillisecond, 0x01);
  c.At(2 * kMillisecond, 0x00);
  c.At(3 * kMillisecond, 0x01);
  c.At(4 * kMillisecond, 0x00);
  card_->SetDigitalInput(2, &c);
  AdvanceTo(1500 * kMicrosecond);
  EXPECT_EQ(lines_.Rises(10), 0);  // interrupt not enabled
  Out(kTrb630DirectionOffset, 0x1B);
  Out(kTrb630ControlOffset, 0xFF);  // enabling while PC0 is high raises the line
  AdvanceTo(5 * kMillisecond);
  ASSERT_EQ(lines_.edges.size(), 4u);
  EXPECT_EQ(lines_.edges[0].time, 1502 * kMicrosecond);
  EXPECT_EQ(lines_.edges[1].time, 2 * kMillisecond);
  EXPECT_EQ(lines_.edges[2].time, 3 * kMillisecond);
  EXPECT_TRUE(lines_.edges[2].level);
  EXPECT_EQ(lines_.edges[3].time, 4 * kMillisecond);
  // Port C low half as output: PC0 is no input, no interrupt.
  Out(kTrb630DirectionOffset, 0x12);
  c.At(6 * kMillisecond, 0x01);
  card_->InputsChanged();
  AdvanceTo(7 * kMillisecond);
  EXPECT_EQ(lines_.Rises(10), 2);
}

class Trb640Test : public CardFixture {
 protected:
  void SetUp() override { Plug(56, CardJumpers{.irq = 5, .irq2 = 7}); }
  // DioProgramPorts with port B1 output, the others input.
  void ProgramB1Output() {
    Out(kTrb640ControlOffset, 0x00);
    Out(kTrb640OutputMaskOffset, 0x10);
    Out(3, 0x9B);
    Out(7, 0x99);
    Out(kTrb640ControlOffset, 0xFF);
  }
};

TEST_F(Trb640Test, TwoGroupsBuffersAndMask) {
  SteppedLevels a0(0x11), c1(0xF0);
  card_->SetDigitalInput(0, &a0);
  card_->SetDigitalInput(5, &c1);
  ProgramB1Output();
  Out(5, 0xAB);  // B1
  EXPECT_EQ(card_->DigitalOutput(4), std::optional<std::uint8_t>(0xAB));
  EXPECT_EQ(In(5), 0xAB);
  EXPECT_EQ(In(0), 0x11);
  EXPECT_EQ(In(6), 0xF0);
  for (int port : {0, 1, 2, 3, 5}) EXPECT_EQ(card_->DigitalOutput(port), std::nullopt) << port;
  // Buffers off: nothing driven, the 8255 still reads back its latch.
  Out(kTrb640ControlOffset, 0x00);
  EXPECT_EQ(card_->DigitalOutput(4), std::nullopt);
  EXPECT_EQ(In(5), 0xAB);
  // Programmed output but masked off: not driven.
  Out(kTrb640ControlOffset, 0xFF);
  Out(kTrb640OutputMaskOffset, 0x00);
  EXPECT_EQ(card_->DigitalOutput(4), std::nullopt);
  // A mode set clears the latches; port C bit set/reset.
  Out(kTrb640OutputMaskOffset, 0x3F);
  Out(3, 0x80);
  EXPECT_EQ(In(0), 0x00);
  Out(3, 0x07);  // set PC3
  Out(3, 0x0B);  // set PC5
  Out(3, 0x06);  // reset PC3
  EXPECT_EQ(In(2), 0x20);
  EXPECT_EQ(card_->DigitalOutput(2), std::optional<std::uint8_t>(0x20));
}

TEST_F(Trb640Test, Pc00AndPc10RaiseTheirOwnLines) {
  SteppedLevels c0(0x00), c1(0x00);
  c0.At(100 * kMicrosecond, 0x01);
  c1.At(200 * kMicrosecond, 0x01);
  c0.At(300 * kMicrosecond, 0x00);
  card_->SetDigitalInput(2, &c0);
  card_->SetDigitalInput(5, &c1);
  ProgramB1Output();
  AdvanceTo(400 * kMicrosecond);
  EXPECT_EQ(lines_.Rises(5), 1);
  EXPECT_EQ(lines_.Rises(7), 1);
  EXPECT_FALSE(lines_.level(5));
  EXPECT_TRUE(lines_.level(7));
  Out(kTrb640ControlOffset, kTrb640BuffersEnabled | kTrb640Pc00IntEnable);  // PC10 off
  EXPECT_FALSE(lines_.level(7));
}

TEST_F(CardFixture, Trb650PortsAndInterrupt) {
  Plug(127, CardJumpers{.base = 0x3F4, .irq = 3});
  SteppedLevels in(0x80);
  in.At(50 * kMicrosecond, 0x81);
  card_->SetDigitalInput(0, &in);
  EXPECT_EQ(In(kTrb650InputOffset), 0x80);
  Out(kTrb650OutputOffset, 0x5C);
  EXPECT_EQ(In(kTrb650OutputOffset), 0x5C);
  EXPECT_EQ(card_->DigitalOutput(0), std::optional<std::uint8_t>(0x5C));
  EXPECT_EQ(card_->DigitalOutput(1), std::nullopt);
  AdvanceTo(60 * kMicrosecond);
  EXPECT_EQ(lines_.Rises(3), 1);
  EXPECT_EQ(In(kTrb650InputOffset), 0x81);
}

TEST_F(CardFixture, Trb660PortsAtTheirOffsetsAndNoLineWhenDisabled) {
  Plug(90, CardJumpers{.base = 0x200, .irq = 0});
  SteppedLevels p0(0x01), p1(0x22), p2(0x33);
  card_->SetDigitalInput(0, &p0);
  card_->SetDigitalInput(1, &p1);
  card_->SetDigitalInput(2, &p2);
  EXPECT_EQ(In(0), 0x01);
  EXPECT_EQ(In(2), 0x22);
  EXPECT_EQ(In(3), 0x33);
  EXPECT_EQ(In(1), 0xFF);
  Out(0, 0xA0);
  Out(2, 0xA2);
  Out(3, 0xA3);
  EXPECT_EQ(card_->DigitalOutput(0), std::optional<std::uint8_t>(0xA0));
  EXPECT_EQ(card_->DigitalOutput(1), std::optional<std::uint8_t>(0xA2));
  EXPECT_EQ(card_->DigitalOutput(2), std::optional<std::uint8_t>(0xA3));
  EXPECT_EQ(In(0), 0x01);             // outputs are not read back
  EXPECT_TRUE(lines_.edges.empty());  // input bit 0 high, but no line jumpered
  ::testing::internal::CaptureStderr();
  Out(1, 0x44);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sim: TRB-660 at 0x200: write 0x44 to offset 1, which the card does not decode\n");
}

}  // namespace
}  // namespace sim
