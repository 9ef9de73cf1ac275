// The analog input card models driven through their registers, as the
// library and the 9x driver drive them.
#include "sim/cards/analog_input_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "card_fixture.h"
#include "fake_signals.h"
#include "sim/cards/trb623.h"

namespace sim {
namespace {

using testing::CardFixture;
using testing::DcVolts;

TEST(AdConverterTest, TransferFunctionIsCalibratedToTheDriversScale) {
  struct Case {
    AdRange range;
    double volts;
    std::uint16_t code;
  };
  const Case cases[] = {
      {{-5, 5}, 0.0, 2047},
      {{-5, 5}, 5.0, 4095},
      {{-5, 5}, -5.0, 0},
      {{-5, 5}, 1.5, 2661},
      {{-5, 5}, 7.0, 4095},
      {{-5, 5}, -4.9976, 0},
      {{-5, 5}, -4.99, 3},
      {{0, 10}, 0.0, 0},
      {{0, 10}, 10.0, 4095},
      {{0, 10}, 5.0, 2048},
      {{0, 10}, -1.0, 0},
      {{0, 10}, 1.5, 614},
      {{-0.005, 0.005}, 0.0025, 3071},
      {{0, 0.01}, 0.005, 2048},
      {{-10, 10}, NAN, 2047},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdConverter::Convert(c.volts, c.range), c.code)
        << c.range.low << ".." << c.range.high << " at " << c.volts;
  }
}

class AnalogInputTest : public CardFixture {
 protected:
  // AIConfig: channel, gain, then a scan of that one channel.
  void Config(int channel, int gain) {
    Out(kAdMuxScanOffset, static_cast<std::uint8_t>(channel));
    Out(kAdHighOffset, static_cast<std::uint8_t>(gain));
    Out(kAdMuxScanOffset, static_cast<std::uint8_t>((channel << 4) | channel));
  }
  // AIConvertOnce with the library's polling limit and 9 delay reads;
  // returns the reading or 0xFFFF, and the number of status polls.
  std::uint16_t ConvertOnce(int* polls = nullptr) {
    Out(kAdControlOffset, 0);
    Out(kAdLowOffset, 0);
    int count = 1;
    bool busy = In(kAdStatusOffset) & 0x80;
    int limit = 2048;
    while (busy && limit > 0) {
      busy = In(kAdStatusOffset) & 0x80;
      ++count;
      --limit;
    }
    if (polls) *polls = count;
    if (limit == 0) return 0xFFFF;
    for (int i = 0; i < 9; ++i) In(4);
    std::uint8_t low = In(kAdLowOffset);
    std::uint8_t high = In(kAdHighOffset);
    return static_cast<std::uint16_t>(((low & 0xF0) >> 4) | ((high << 4) & 0xFF0));
  }
  // What the library makes of a reading.
  static double Scale(std::uint16_t reading, double full_scale, int zero) {
    return (static_cast<int>(reading) - zero) * full_scale / (4095 - zero);
  }
};

// A TRB-621 with a 1.5 V source on channel 3, read the way AIVoltageIn reads
// it, for each gain: the code the converter gives and the volts the driver
// computes from it.
TEST_F(AnalogInputTest, Trb621ReadsADcSourceThroughTheLibrarySequence) {
  Plug(109);
  DcVolts source(1.5);
  card_->SetAnalogInput(3, &source);
  struct Case {
    int gain;
    double full_scale;
    int zero;
    std::uint16_t code;
  };
  const Case cases[] = {
      {0, 5.0, 2047, 2661},   {1, 2.5, 2047, 3276}, {2, 1.25, 2047, 4095},
      {3, 0.625, 2047, 4095}, {4, 10.0, 0, 614},    {5, 5.0, 0, 1229},
      {6, 2.5, 0, 2457},      {7, 1.25, 0, 4095},   {8, 10.0, 2047, 2354},
  };
  for (const Case& c : cases) {
    Config(3, c.gain);
    int polls = 0;
    std::uint16_t reading = ConvertOnce(&polls);
    EXPECT_EQ(reading, c.code) << "gain " << c.gain;
    // 8 us conversion, 1 us per status read.
    EXPECT_GE(polls, 7);
    EXPECT_LE(polls, 9);
    if (c.code != 4095) {
      EXPECT_NEAR(Scale(reading, c.full_scale, c.zero), 1.5, c.full_scale / 2048.0) << c.gain;
    }
  }
  // The low byte carries the channel number in bits 3-0.
  Out(kAdLowOffset, 0);
  AdvanceBy(20 * kMicrosecond);
  EXPECT_EQ(In(kAdLowOffset) & 0x0F, 3);
}

TEST_F(AnalogInputTest, ConverterTimeDependsOnTheModel) {
  struct Case {
    std::uint32_t board;
    Nanos conversion;
  };
  for (const Case& c : {Case{55, 25 * kMicrosecond}, Case{109, 8 * kMicrosecond},
                        Case{110, 8 * kMicrosecond}, Case{177, 8 * kMicrosecond}}) {
    Machine machine;
    Card* card = machine.AddCard(c.board, CardJumpers{});
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(static_cast<AnalogInputCard*>(card)->ad().conversion_time(), c.conversion);
    IoBus& bus = machine.bus();
    bus.OutByte(0x300, 0);
    Nanos start = machine.clock().Now();
    while (bus.InByte(0x308) & 0x80) {
    }
    Nanos took = machine.clock().Now() - start;
    EXPECT_GE(took, c.conversion);
    EXPECT_LE(took, c.conversion + IoBus::kAccessCost);
  }
}

TEST_F(AnalogInputTest, ScanSteppingWrapsAndStatusShowsTheNextChannel) {
  struct Case {
    bool differential;
    std::uint8_t scan;
    std::vector<int> channels;  // of successive results
  };
  const Case cases[] = {
      {false, 0x1E, {14, 15, 0, 1, 14, 15}},
      {false, 0x30, {0, 1, 2, 3, 0}},
      {false, 0x55, {5, 5, 5}},
      {true, 0x16, {6, 7, 0, 1, 6}},
      {true, 0x9B, {3, 4, 5, 6, 7, 0, 1, 3}},  // first 11 and last 9 taken modulo 8
  };
  for (const Case& c : cases) {
    Machine machine;
    Card* card = machine.AddCard(109, CardJumpers{.differential = c.differential});
    IoBus& bus = machine.bus();
    bus.OutByte(0x302, c.scan);
    std::vector<int> got;
    for (size_t i = 0; i < c.channels.size(); ++i) {
      int next = bus.InByte(0x308) & 0x0F;
      bus.OutByte(0x300, 0);
      machine.clock().AdvanceBy(10 * kMicrosecond);
      int channel = bus.InByte(0x300) & 0x0F;
      EXPECT_EQ(channel, next);
      got.push_back(channel);
      bus.InByte(0x301);
    }
    EXPECT_EQ(got, c.channels) << std::hex << int{c.scan};
    EXPECT_EQ((bus.InByte(0x308) & 0x20) != 0, !c.differential);
    (void)card;
  }
}

// A gain write goes to the latch of the current channel; each conversion in
// a scan uses the latch of its own channel.
TEST_F(AnalogInputTest, GainLatchesArePerChannel) {
  Plug(110);
  DcVolts one(0.004);
  for (int ch = 0; ch < 4; ++ch) card_->SetAnalogInput(ch, &one);
  const int gains[] = {3, 7, 11, 0};  // +/-5 mV, 0-10 mV, +/-10 mV, +/-5 V on the TRB-622
  for (int ch = 0; ch < 4; ++ch) {
    Out(kAdMuxScanOffset, static_cast<std::uint8_t>(ch));
    Out(kAdHighOffset, static_cast<std::uint8_t>(gains[ch]));
  }
  Out(kAdMuxScanOffset, 0x30);
  std::vector<std::uint16_t> codes;
  for (int i = 0; i < 4; ++i) {
    Out(kAdLowOffset, 0);
    AdvanceBy(10 * kMicrosecond);
    std::uint8_t low = In(kAdLowOffset);
    codes.push_back(static_cast<std::uint16_t>((low >> 4) | (In(kAdHighOffset) << 4)));
  }
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{
                       AdConverter::Convert(0.004, {-0.005, 0.005}),
                       AdConverter::Convert(0.004, {0, 0.01}),
                       AdConverter::Convert(0.004, {-0.01, 0.01}),
                       AdConverter::Convert(0.004, {-5, 5}),
                   }));
  EXPECT_EQ(codes[0], 2047 + 1638);
  EXPECT_EQ(codes[1], 1638);
}

TEST_F(AnalogInputTest, StatusBitsFollowConversionAndInterrupt) {
  Plug(55, CardJumpers{.base = 0x220});
  EXPECT_EQ(In(kAdStatusOffset), 0xA0);  // no result, single-ended, channel 0
  Out(kAdMuxScanOffset, 0x21);
  EXPECT_EQ(In(kAdStatusOffset), 0xA1);
  Out(kAdControlOffset, kAdControlIntEnable | (5 << kAdControlLevelShift));  // software trigger
  Out(kAdLowOffset, 0);
  EXPECT_EQ(In(kAdStatusOffset), 0xA2);  // converting; next channel 2
  EXPECT_FALSE(lines_.level(5));
  AdvanceBy(25 * kMicrosecond);
  EXPECT_EQ(In(kAdStatusOffset), 0x32);  // result ready, interrupt pending
  EXPECT_TRUE(lines_.level(5));
  In(kAdLowOffset);
  In(kAdHighOffset);
  EXPECT_EQ(In(kAdStatusOffset), 0xB2);  // result taken; interrupt still pending
  Out(kAdStatusOffset, 0);
  EXPECT_EQ(In(kAdStatusOffset), 0xA2);
  EXPECT_FALSE(lines_.level(5));
  // Moving the level while pending moves the line.
  Out(kAdLowOffset, 0);
  AdvanceBy(30 * kMicrosecond);
  EXPECT_TRUE(lines_.level(5));
  Out(kAdControlOffset, kAdControlIntEnable | (7 << kAdControlLevelShift));
  EXPECT_FALSE(lines_.level(5));
  EXPECT_TRUE(lines_.level(7));
  // Interrupts disabled: no request at the end of a conversion.
  Out(kAdStatusOffset, 0);
  Out(kAdControlOffset, 0);
  Out(kAdLowOffset, 0);
  AdvanceBy(30 * kMicrosecond);
  EXPECT_EQ(In(kAdStatusOffset) & 0x10, 0);
}

// The external trigger path of AIBinaryIn: control 2, one status read, no
// waiting; a conversion happens on the trigger input's rising edge.
TEST_F(AnalogInputTest, ExternalTriggerStartsConversions) {
  Plug(109);
  testing::RampVolts ramp(1000.0);  // 1 mV per microsecond
  card_->SetAnalogInput(0, &ramp);
  testing::PeriodicPulses trigger(100 * kMicrosecond, 100 * kMicrosecond, 3);
  card_->SetExternalTrigger(&trigger);
  Config(0, 8);
  Out(kAdLowOffset, 0);  // power-on control 0: software trigger
  AdvanceBy(20 * kMicrosecond);
  In(kAdHighOffset);  // take that software result
  Out(kAdControlOffset, kAdTriggerExternal);
  Out(kAdLowOffset, 0);  // ignored: external trigger selected
  AdvanceBy(20 * kMicrosecond);
  EXPECT_TRUE(In(kAdStatusOffset) & 0x80);
  AdvanceTo(109 * kMicrosecond);
  EXPECT_FALSE(In(kAdStatusOffset) & 0x80);
  std::uint8_t low = In(kAdLowOffset);
  std::uint16_t code = static_cast<std::uint16_t>((low >> 4) | (In(kAdHighOffset) << 4));
  // Sampled at the edge (100 us: 0.1 V), not when read.
  EXPECT_EQ(code, AdConverter::Convert(0.1, {-10, 10}));
  AdvanceTo(400 * kMicrosecond);
  EXPECT_EQ(static_cast<AnalogInputCard*>(card_)->ad().lost_triggers(), 0);
}

class PacedAcquisitionTest : public AnalogInputTest {
 protected:
  // The pacer as the kernel side programs it: counters 2 and 1 in mode 2.
  void ProgramPacer(std::uint16_t d2, std::uint16_t d1) {
    Out(kAdTimerOffset + 3, 0xB4);
    Out(kAdTimerOffset + 3, 0x74);
    Out(kAdTimerOffset + 2, d2 & 0xFF);
    Out(kAdTimerOffset + 2, d2 >> 8);
    Out(kAdTimerOffset + 1, d1 & 0xFF);
    Out(kAdTimerOffset + 1, d1 >> 8);
  }
};

// Interrupt per conversion at 100 kHz, serviced by a handler doing what the
// 9x driver's SampleIrqHandler does; every sample is taken at a pacer edge.
TEST_F(PacedAcquisitionTest, PacerInterruptPerConversion) {
  Plug(109);
  testing::RampVolts ramp(500.0);  // 10 us apart is 5 mV, 2.05 codes on 0-10 V
  card_->SetAnalogInput(2, &ramp);
  std::vector<std::uint16_t> samples;
  std::vector<Nanos> isr_times;
  lines_.on_rise = [&](int irq) {
    ASSERT_EQ(irq, 3);
    isr_times.push_back(Now());
    if ((In(kAdStatusOffset) & 0x10) == 0) return;
    std::uint8_t low = In(kAdLowOffset);
    std::uint8_t high = In(kAdHighOffset);
    samples.push_back(static_cast<std::uint16_t>(low | (high << 8)));
    Out(kAdStatusOffset, 0);
  };
  Config(2, 4);  // 0-10 V
  ProgramPacer(2, 0);
  Out(kAdPacerControlOffset, kAdPacerHold);  // parked
  ProgramPacer(2, 50);                       // 10 MHz / 100 = 100 kHz
  Out(kAdControlOffset, kAdControlIntEnable | (3 << kAdControlLevelShift) | kAdTriggerPacer);
  AdvanceBy(1 * kMillisecond);
  EXPECT_TRUE(samples.empty());  // held
  Nanos released = Now();
  Out(kAdPacerControlOffset, 0);
  AdvanceTo(released + 10 * kMillisecond);
  // The write releasing the pacer takes 1 us; the counters reload on the
  // next crystal edge (0.1 us); counter 2 needs three of counter 1's edges
  // (5 us apart) for its first out edge; the result comes 8 us later.
  ASSERT_EQ(samples.size(), 998u);
  EXPECT_EQ(isr_times[0] - released, 1000 + 100 + 15 * kMicrosecond + 8 * kMicrosecond);
  // Consecutive samples are 10 us of ramp apart.
  for (size_t i = 1; i < samples.size(); ++i) {
    double step = ((samples[i] >> 4) - (samples[i - 1] >> 4));
    EXPECT_NEAR(step, 2.0475, 1.0) << i;
    EXPECT_EQ(samples[i] & 0x0F, 2);
  }
  EXPECT_EQ(isr_times[1] - isr_times[0], 10 * kMicrosecond);
  // Parking the pacer stops it.
  Out(kAdPacerControlOffset, kAdPacerHold);
  size_t n = samples.size();
  AdvanceBy(1 * kMillisecond);
  EXPECT_LE(samples.size(), n + 1);
  EXPECT_EQ(static_cast<AnalogInputCard*>(card_)->ad().lost_triggers(), 0);
}

// DMA: two bytes per conversion on the card's channel, one interrupt at
// terminal count, none per conversion.
TEST_F(PacedAcquisitionTest, DmaTransfersEachResultAndInterruptsAtTerminalCount) {
  Plug(55, CardJumpers{.dma = 1});
  DcVolts source(-2.5);
  card_->SetAnalogInput(0, &source);
  Config(0, 0);  // +/-5 V
  dma_.Program(1, 2 * std::size_t{64});
  Out(kAdPacerControlOffset, kAdPacerHold);
  ProgramPacer(10, 100);  // 10 kHz
  Out(kAdControlOffset,
      kAdControlIntEnable | (5 << kAdControlLevelShift) | kAdControlDmaEnable | kAdTriggerPacer);
  Out(kAdPacerControlOffset, 0);
  AdvanceBy(6 * kMillisecond);
  EXPECT_EQ(lines_.Rises(5), 0);
  AdvanceBy(1 * kMillisecond);  // 64 samples at 100 us
  ASSERT_EQ(dma_.bytes.size(), 128u);
  EXPECT_EQ(lines_.Rises(5), 1);
  EXPECT_TRUE(In(kAdStatusOffset) & 0x10);
  std::uint16_t code = AdConverter::Convert(-2.5, {-5, 5});
  for (size_t i = 0; i < dma_.bytes.size(); i += 2) {
    EXPECT_EQ(dma_.bytes[i], ((code & 0x0F) << 4) | 0) << i;
    EXPECT_EQ(dma_.bytes[i + 1], code >> 4) << i;
  }
  // After terminal count the controller takes nothing more; no new request.
  Out(kAdStatusOffset, 0);
  AdvanceBy(1 * kMillisecond);
  EXPECT_EQ(dma_.bytes.size(), 128u);
  EXPECT_EQ(lines_.Rises(5), 1);
}

// The TRB-623 FIFO, serviced the way the 9x driver's FifoIrqHandler does:
// 512 results per interrupt, then clear (25) and re-arm (20).
TEST_F(PacedAcquisitionTest, Trb623FifoHalfFullInterrupts) {
  Plug(177);
  testing::RampVolts ramp(100.0);  // 1 mV per 10 us
  card_->SetAnalogInput(0, &ramp);
  auto* trb623 = static_cast<Trb623Card*>(card_);
  std::vector<std::uint16_t> samples;
  std::vector<Nanos> isr_times;
  lines_.on_rise = [&](int /*irq*/) {
    if ((In(kAdStatusOffset) & 0x10) == 0) return;
    isr_times.push_back(Now());
    for (int i = 0; i < 512; ++i) {
      std::uint8_t low = In(kTrb623FifoLowOffset);
      samples.push_back(static_cast<std::uint16_t>(low | (In(kTrb623FifoHighOffset) << 8)));
    }
    Out(kTrb623FifoClearIntOffset, 0);
    Out(kTrb623FifoStatusOffset, 0);
  };
  Config(0, 4);
  Out(kAdPacerControlOffset, kAdPacerHold);
  ProgramPacer(2, 50);  // 100 kHz
  Out(kTrb623FifoControlOffset, kTrb623FifoEnable);
  Out(kAdControlOffset, kAdControlIntEnable | (5 << kAdControlLevelShift) | kAdTriggerPacer);
  EXPECT_EQ(In(kTrb623FifoStatusOffset), kTrb623FifoEmpty);
  Nanos start = Now();
  Out(kAdPacerControlOffset, 0);
  AdvanceTo(start + 5 * kMillisecond);
  EXPECT_TRUE(isr_times.empty());  // 500 results so far
  AdvanceTo(start + 21 * kMillisecond);
  ASSERT_EQ(isr_times.size(), 4u);
  // The first interrupt comes with the 512th result (pacer edges every 10 us
  // from the release, plus the conversion time).
  EXPECT_GE(isr_times[0] - start, 5120 * kMicrosecond);
  EXPECT_LE(isr_times[0] - start, 5140 * kMicrosecond);
  // Nothing lost or repeated: the ramp rises by 0.4 codes per result.
  ASSERT_EQ(samples.size(), 4 * 512u);
  double first = samples.front() >> 4;
  double last = samples.back() >> 4;
  EXPECT_NEAR(last - first, (samples.size() - 1) * 0.4095, 2.0);
  for (size_t i = 1; i < samples.size(); ++i) EXPECT_GE(samples[i] >> 4, samples[i - 1] >> 4);
  EXPECT_FALSE(trb623->fifo().overflow());
  // Without service the FIFO fills up and overflows.
  lines_.on_rise = nullptr;
  AdvanceBy(15 * kMillisecond);
  EXPECT_EQ(In(kTrb623FifoStatusOffset),
            kTrb623FifoHalfFull | kTrb623FifoFull | kTrb623FifoOverflow);
  // Disabling the FIFO empties it.
  Out(kTrb623FifoControlOffset, 0);
  EXPECT_EQ(In(kTrb623FifoStatusOffset), kTrb623FifoEmpty);
}

TEST_F(AnalogInputTest, Trb623AnalogOutput) {
  struct Case {
    AoJumpers range;
    std::uint16_t code;
    double volts;
  };
  const Case cases[] = {
      {{false, 10.0, 0.0}, 2048, 5.0},  {{false, 10.0, 0.0}, 4095, 10.0 * 4095 / 4096},
      {{false, 5.0, 0.0}, 0, 0.0},      {{false, 10.0, -10.0}, 2048, 0.0},
      {{false, 10.0, -10.0}, 0, -10.0}, {{false, 5.0, -5.0}, 1024, -2.5},
  };
  for (const Case& c : cases) {
    Machine machine;
    CardJumpers j;
    j.ao[0] = c.range;
    Card* card = machine.AddCard(177, j);
    // AOBinaryOut's two writes.
    machine.bus().OutByte(0x304, static_cast<std::uint8_t>((c.code << 4) & 0xF0));
    EXPECT_EQ(static_cast<Trb623Card*>(card)->dac_code(), 0);  // not until the high byte
    machine.bus().OutByte(0x305, static_cast<std::uint8_t>((c.code >> 4) & 0xFF));
    EXPECT_EQ(static_cast<Trb623Card*>(card)->dac_code(), c.code);
    EXPECT_NEAR(card->AnalogOutputVolts(0), c.volts, 1e-9) << c.code;
    EXPECT_EQ(card->AnalogOutputVolts(1), 0.0);
  }
}

// Counter 0 of the analog cards: on the internal 100 kHz for pulse output,
// on the external input for event counting (the counter control bit 1).
TEST_F(AnalogInputTest, UserCounterClockSelection) {
  Plug(177);
  testing::PeriodicPulses events(10 * kMicrosecond, 1 * kMillisecond);  // 1 kHz
  card_->SetCounterClock(0, &events);
  // Event counting: mode 0 from 0xFFFF on the external input.
  Out(kAdPacerControlOffset, 0);
  Out(kAdTimerOffset + 3, 0x30);
  Out(kAdTimerOffset, 0xFF);
  Out(kAdTimerOffset, 0xFF);
  AdvanceBy(250 * kMillisecond);
  Out(kAdTimerOffset + 3, 0x00);
  std::uint16_t v = In(kAdTimerOffset);
  v |= In(kAdTimerOffset) << 8;
  EXPECT_EQ(v, 0xFFFF - 249);  // 250 edges: the first loads, 249 count
  // Pulse output: mode 3 with count 50000 on 100 kHz: a 0.5 s square wave.
  Out(kAdPacerControlOffset, kAdCounter0Internal);
  Out(kAdTimerOffset + 3, 0x36);
  Out(kAdTimerOffset, 50000 & 0xFF);
  Out(kAdTimerOffset, 50000 >> 8);
  Nanos t0 = Now();
  auto& timer = static_cast<AnalogInputCard*>(card_)->timer();
  std::optional<Nanos> r1 = timer.NextOutRise(0, t0);
  std::optional<Nanos> r2 = timer.NextOutRise(0, *r1);
  EXPECT_EQ(*r2 - *r1, 500 * kMillisecond);
  AdvanceTo(*r1 + 100 * kMillisecond);
  EXPECT_TRUE(card_->CounterOut(0));
  AdvanceTo(*r1 + 300 * kMillisecond);
  EXPECT_FALSE(card_->CounterOut(0));
}

TEST_F(AnalogInputTest, DigitalBytesAndUndecodedOffsets) {
  Plug(109);
  testing::SteppedLevels in0(0x5A), in1(0xC3);
  card_->SetDigitalInput(0, &in0);
  card_->SetDigitalInput(1, &in1);
  EXPECT_EQ(In(kAdDigital0Offset), 0x5A);
  EXPECT_EQ(In(kAdDigital1Offset), 0xC3);
  Out(kAdDigital0Offset, 0x12);
  Out(kAdDigital1Offset, 0x34);
  EXPECT_EQ(card_->DigitalOutput(0), std::optional<std::uint8_t>(0x12));
  EXPECT_EQ(card_->DigitalOutput(1), std::optional<std::uint8_t>(0x34));
  EXPECT_EQ(card_->DigitalOutput(2), std::nullopt);
  EXPECT_EQ(In(kAdDigital0Offset), 0x5A);  // inputs and outputs are separate
  EXPECT_EQ(In(4), 0xFF);
  ::testing::internal::CaptureStderr();
  Out(5, 1);
  Out(5, 2);
  Out(6, 3);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "sim: TRB-621 at 0x300: write 0x01 to offset 5, which the card does not decode\n"
            "sim: TRB-621 at 0x300: write 0x03 to offset 6, which the card does not decode\n");
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// A controller that runs the handler inside SetLine: the handler's status
// write comes back into the card while it raises the line, and the line must
// still end low.
class SynchronousLines : public InterruptLines {
 public:
  void SetLine(int /*irq*/, bool asserted) override {
    levels.push_back(asserted);
    if (asserted && handler) handler();
  }
  std::function<void()> handler;
  std::vector<bool> levels;
};

TEST(AnalogInputInterruptTest, HandlerRunningInsideSetLineLeavesTheLineLow) {
  Machine machine;
  SynchronousLines lines;
  machine.set_interrupt_lines(&lines);
  machine.AddCard(109, CardJumpers{});
  IoBus& bus = machine.bus();
  int handled = 0;
  lines.handler = [&] {
    if (bus.InByte(0x308) & kAdStatusIntPending) {
      bus.InByte(0x300);
      bus.InByte(0x301);
      bus.OutByte(0x308, 0);
      ++handled;
    }
  };
  bus.OutByte(0x309, kAdControlIntEnable | (4 << kAdControlLevelShift));
  for (int i = 0; i < 3; ++i) {
    bus.OutByte(0x300, 0);
    machine.clock().AdvanceBy(20 * kMicrosecond);
  }
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(lines.levels, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_EQ(bus.InByte(0x308) & kAdStatusIntPending, 0);
  machine.set_interrupt_lines(nullptr);
}

}  // namespace
}  // namespace sim
