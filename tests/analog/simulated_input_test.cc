// Analog input end to end: DriverProc, the library, the kernel driver and
// the simulated cards, in virtual time. DC sources are read back in volts
// at every gain code of both amplifier columns; a wrapping scan returns each
// channel's own signal; the bus shows the register sequences; the refusals
// and failures come back as the error codes a host sees.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analog/simulated_fixture.h"
#include "sim/signals/pulse_train.h"

namespace trbtest {
namespace {

// The input range of each gain code, from the cards' manual.
struct Range {
  std::uint16_t gain;
  double low, high;
};
const std::vector<Range> kStandardRanges = {{0, -5, 5},         {1, -2.5, 2.5}, {2, -1.25, 1.25},
                                            {3, -0.625, 0.625}, {4, 0, 10},     {5, 0, 5},
                                            {6, 0, 2.5},        {7, 0, 1.25},   {8, -10, 10}};
const std::vector<Range> kHighGainRanges = {{0, -5, 5},         {1, -0.5, 0.5},  {2, -0.05, 0.05},
                                            {3, -0.005, 0.005}, {4, 0, 10},      {5, 0, 1},
                                            {6, 0, 0.1},        {7, 0, 0.01},    {8, -10, 10},
                                            {9, -1, 1},         {10, -0.1, 0.1}, {11, -0.01, 0.01}};

struct BoardCase {
  std::uint32_t board;
  const std::vector<Range>* ranges;
};

class DcReadBack : public SimulatedAnalogTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(DcReadBack, EveryGainCodeWithinOneCode) {
  const BoardCase& c = GetParam();
  Configure(0, AiSettings(c.board));
  sim::Scenario scenario;
  scenario.AddCard(0, c.board, 0x300).Signal(6, sim::DcSpec{0.0});
  Boot(scenario);
  const DeviceHandle h = Open(0);

  for (const Range& r : *c.ranges) {
    const double span = r.high - r.low;
    // One code of the range; the bipolar ranges have 2048 codes per half.
    const double code = span / 4095.0;
    for (double at : {0.03, 0.41, 0.5, 0.77, 0.98}) {
      const double volts = r.low + at * span;
      SetDc(0, 6, volts);
      ASSERT_EQ(Config(h, 6, r.gain), 0u);
      float v = 0.0f;
      ASSERT_EQ(Voltage(h, 6, r.gain, &v), 0u);
      EXPECT_NEAR(v, volts, code) << "gain " << r.gain << " at " << volts << " V";
      // The expansion entry point reads a channel without a board the same
      // way (DriverProc code 8).
      float w = 0.0f;
      ASSERT_EQ(Call(kCodeAIVoltageInExp, h, AIVoltageInExpRecord{6, r.gain, 0, &w}), 0u);
      EXPECT_NEAR(w, volts, code) << "gain " << r.gain << " at " << volts << " V";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, DcReadBack,
                         ::testing::Values(BoardCase{kBoardTrb620, &kStandardRanges},
                                           BoardCase{kBoardTrb621, &kStandardRanges},
                                           BoardCase{kBoardTrb623, &kStandardRanges},
                                           BoardCase{kBoardTrb622, &kHighGainRanges}),
                         [](const auto& info) { return std::to_string(info.param.board); });

class SimulatedInput : public SimulatedAnalogTest {};

TEST_F(SimulatedInput, WrappingScanReturnsEachChannelsOwnSignal) {
  Configure(0, AiSettings(kBoardTrb621));
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb621, 0x300)
      .Signal(14, sim::DcSpec{-3.3})
      .Signal(15, sim::DcSpec{8.2})
      .Signal(0, sim::DcSpec{0.9})
      .Signal(1, sim::DcSpec{-0.4})
      .Signal(2, sim::DcSpec{4.4});  // outside the run: never read
  Boot(scenario);
  const DeviceHandle h = Open(0);

  TraceFromHere();
  std::uint16_t gains[] = {0, 4, 2, 3};
  ASSERT_EQ(Call(kCodeMAIConfig, h, MAIConfigRecord{4, 14, gains}), 0u);
  const std::vector<PortAccess> config = CardTrace(0x300);
  // Each channel's configuration ends with the high-byte read that discards
  // an earlier result (the one the first open started).
  EXPECT_EQ(config, (std::vector<PortAccess>{W(2, 14), W(1, 0), W(2, 0xEE), R(1, 0x97), W(2, 15),
                                             W(1, 4), W(2, 0xFF), R(1, 0x97), W(2, 0), W(1, 2),
                                             W(2, 0x00), R(1, 0x97), W(2, 1), W(1, 3), W(2, 0x11),
                                             R(1, 0x97), W(2, 0x1E)}));

  float v[4] = {};
  ASSERT_EQ(Call(kCodeMAIVoltageIn, h, MAIVoltageInRecord{4, 14, gains, 0, v}), 0u);
  EXPECT_NEAR(v[0], -3.3, 10.0 / 4095);
  EXPECT_NEAR(v[1], 8.2, 10.0 / 4095);
  EXPECT_NEAR(v[2], 0.9, 2.5 / 4095);
  EXPECT_NEAR(v[3], -0.4, 1.25 / 4095);

  // And again, raw: the scan goes round from channel 14.
  std::uint16_t readings[4] = {};
  ASSERT_EQ(Call(kCodeMAIBinaryIn, h, MAIBinaryInRecord{4, 14, 0, readings}), 0u);
  EXPECT_NEAR(readings[0], 2047 - 3.3 / 5 * 2048, 1.0);
  EXPECT_NEAR(readings[1], 8.2 / 10 * 4095, 1.0);
  EXPECT_NEAR(readings[2], 2047 + 0.9 / 1.25 * 2048, 1.0);
  EXPECT_NEAR(readings[3], 2047 - 0.4 / 0.625 * 2048, 1.0);
}

TEST_F(SimulatedInput, DifferentialScanWrapsAtEight) {
  Configure(0, AiSettings(kBoardTrb623, 1));
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb623, 0x300)
      .Differential()
      .Signal(6, sim::DcSpec{1.0})
      .Signal(7, sim::DcSpec{2.0})
      .Signal(0, sim::DcSpec{3.0});
  Boot(scenario);
  const DeviceHandle h = Open(0);
  std::uint16_t gains[] = {0, 0, 0};
  TraceFromHere();
  ASSERT_EQ(Call(kCodeMAIConfig, h, MAIConfigRecord{3, 6, gains}), 0u);
  EXPECT_EQ(CardTrace(0x300).back(), W(2, 0x06));  // last channel (6 + 2) mod 8 = 0
  float v[3] = {};
  ASSERT_EQ(Call(kCodeMAIVoltageIn, h, MAIVoltageInRecord{3, 6, gains, 0, v}), 0u);
  EXPECT_NEAR(v[0], 1.0, 5.0 / 2048);
  EXPECT_NEAR(v[1], 2.0, 5.0 / 2048);
  EXPECT_NEAR(v[2], 3.0, 5.0 / 2048);
}

TEST_F(SimulatedInput, ConfigWritesAndDelayReadsOnTheBus) {
  Configure(0, AiSettings(kBoardTrb620));
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb620, 0x300).Signal(8, sim::DcSpec{2.5});
  Boot(scenario);
  TraceFromHere();
  const DeviceHandle h = Open(0);
  // First open: the card parked.
  EXPECT_EQ(CardTrace(0x300),
            (std::vector<PortAccess>{W(0, 0), W(2, 0), W(8, 0), W(9, 0), W(10, 0)}));

  // A software read before any configuration makes no delay reads.
  TraceFromHere();
  std::uint16_t reading = 0;
  ASSERT_EQ(Binary(h, 0, 0, &reading), 0u);
  EXPECT_EQ(Count(CardTrace(0x300), false, 4), 0);

  TraceFromHere();
  const sim::Nanos before = system_->clock().Now();
  ASSERT_EQ(Config(h, 8, 4), 0u);
  EXPECT_EQ(CardTrace(0x300), (std::vector<PortAccess>{W(2, 8), W(1, 4), W(2, 0x88), R(1, 0x7F)}));
  EXPECT_GE(system_->clock().Now() - before, 30 * sim::kMillisecond);

  TraceFromHere();
  ASSERT_EQ(Binary(h, 8, 0, &reading), 0u);
  const std::vector<PortAccess> read = CardTrace(0x300);
  ASSERT_GE(read.size(), 14u);
  EXPECT_EQ(read[0], W(9, 0));
  EXPECT_EQ(read[1], W(0, 0));
  EXPECT_EQ(Count(read, false, 4), 9);
  // Status polled until ready, then nine delay reads, then the data bytes.
  const std::size_t n = read.size();
  for (std::size_t i = n - 11; i < n - 2; ++i) EXPECT_EQ(read[i].offset, 4) << i;
  EXPECT_EQ(read[n - 2].offset, 0);
  EXPECT_EQ(read[n - 1].offset, 1);
  for (std::size_t i = 2; i < n - 11; ++i) EXPECT_EQ(read[i].offset, 8) << i;
  EXPECT_EQ(read[n - 12].value & 0x80, 0);  // the last status read saw the result
  EXPECT_NEAR(reading, 2.5 / 10 * 4095, 1.0);
}

TEST_F(SimulatedInput, ConverterThatNeverAnswersTimesOutAfter2049StatusReads) {
  // The registry says 0x340, the card's jumpers say 0x300: the library
  // talks to an empty bus slot, whose status register reads 0xFF.
  qel::DeviceSettings s = AiSettings(kBoardTrb621);
  s.base_address = 0x340;
  Configure(0, s);
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb621, 0x300);
  Boot(scenario);
  const DeviceHandle h = Open(0);
  TraceFromHere();
  std::uint16_t reading = 0x1234;
  EXPECT_EQ(Binary(h, 0, 0, &reading), Dev(ErrConversionTimeout));
  EXPECT_EQ(reading, 0xFFFF);
  const std::vector<PortAccess> trace = CardTrace(0x340);
  EXPECT_EQ(Count(trace, false, 8), 2049);
  EXPECT_EQ(trace.size(), 2u + 2049u);  // control, start, status reads; nothing else
  float v = 5.0f;
  EXPECT_EQ(Voltage(h, 0, 0, &v), Dev(ErrConversionTimeout));
  EXPECT_EQ(v, 5.0f);
}

TEST_F(SimulatedInput, ExternalTriggerReadsOnlyWhatTheTriggerConverted) {
  Configure(0, AiSettings(kBoardTrb623));
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb623, 0x300).Signal(3, sim::DcSpec{-1.5});
  Boot(scenario);
  const DeviceHandle h = Open(0);
  // The first open started a conversion of channel 0 that nobody read; the
  // configuration of channel 3 discards it.
  ASSERT_EQ(Config(h, 3, 0), 0u);

  // No trigger yet: not ready, and the reading is left alone.
  TraceFromHere();
  std::uint16_t reading = 0x1234;
  EXPECT_EQ(Binary(h, 3, 1, &reading), Dev(ErrDataNotReady));
  EXPECT_EQ(reading, 0x1234);
  const std::vector<PortAccess> refused = CardTrace(0x300);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], W(9, 2));
  EXPECT_EQ(refused[1].offset, 8);
  EXPECT_NE(refused[1].value & 0x80, 0);

  // A 1 kHz trigger: poll until a conversion has happened.
  sim::PulseTrain trigger(1000.0, system_->clock().Now() + 200 * sim::kMicrosecond);
  {
    std::lock_guard lock(system_->machine().mutex());
    system_->card(0)->SetExternalTrigger(&trigger);
  }
  std::uint32_t status = Dev(ErrDataNotReady);
  int polls = 0;
  while (status == Dev(ErrDataNotReady) && polls < 10000) {
    status = Binary(h, 3, 1, &reading);
    ++polls;
  }
  ASSERT_EQ(status, 0u);
  EXPECT_GT(polls, 1);
  EXPECT_NEAR(reading, 2047 - 1.5 / 5 * 2048, 1.0);
  {
    std::lock_guard lock(system_->machine().mutex());
    system_->card(0)->SetExternalTrigger(nullptr);
  }
}

TEST_F(SimulatedInput, ExpansionReadSelectsTheBoardsInput) {
  qel::DeviceSettings s = AiSettings(kBoardTrb621);
  s.daughters[4] = Expansion(qel::kKsb520, 100.0f);
  Configure(0, s);
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb621, 0x300)
      .Board(sim::Ksb(sim::KsbType::kKsb520, 4)
                 .Gain(100)
                 .Input(2, sim::DcSpec{0.0041})
                 .Input(5, sim::DcSpec{-0.0022}));
  Boot(scenario);
  const DeviceHandle h = Open(0);
  float v = 0.0f;
  TraceFromHere();
  ASSERT_EQ(Call(kCodeAIVoltageInExp, h, AIVoltageInExpRecord{4, 3, 2, &v}), 0u);
  EXPECT_NEAR(v, 0.0041, 0.625 / 2048 / 100);
  EXPECT_EQ(CardTrace(0x300).front(), W(3, 2));
  ASSERT_EQ(Call(kCodeAIVoltageInExp, h, AIVoltageInExpRecord{4, 3, 5, &v}), 0u);
  EXPECT_NEAR(v, -0.0022, 0.625 / 2048 / 100);

  // A list mixing the board's inputs and a plain channel.
  std::uint16_t channels[] = {4, 4};
  std::uint16_t gains[] = {3, 2};
  std::uint16_t inputs[] = {5, 2};
  float volts[2] = {};
  ASSERT_EQ(Call(kCodeMAIVoltageInExp, h, MAIVoltageInExpRecord{2, channels, gains, inputs, volts}),
            0u);
  EXPECT_NEAR(volts[0], -0.0022, 0.625 / 2048 / 100);
  EXPECT_NEAR(volts[1], 0.0041, 1.25 / 2048 / 100);
}

TEST_F(SimulatedInput, ConfigurationReportThroughDriverProc) {
  qel::DeviceSettings s = AiSettings(kBoardTrb622, 1);
  s.CJCChannel = 3;
  s.daughters[2] = Expansion(qel::kKsb510, 50.0f);
  Configure(0, s);
  sim::Scenario scenario;
  scenario.AddCard(0, kBoardTrb622, 0x300).Differential();
  Boot(scenario);
  const DeviceHandle h = Open(0);
  TraceFromHere();
  unsigned char report[276];
  std::memset(report, 0xEE, sizeof(report));
  ASSERT_EQ(Call(kCodeAIGetConfig, h, AIGetConfigRecord{report, 0}), 0u);
  EXPECT_TRUE(CardTrace(0x300).empty());  // the report comes from the settings alone
  const unsigned char head[] = {110, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(report, head, sizeof(head)), 0);
  qel::DaughterEntry e2;
  std::memcpy(&e2, report + 20 + 2 * sizeof(e2), sizeof(e2));
  EXPECT_EQ(e2.board_type, qel::kKsb510);
  EXPECT_EQ(e2.gain, 50.0f);
  EXPECT_EQ(Call(kCodeAIGetConfig, h, AIGetConfigRecord{nullptr, 0}), Dev(ErrInvalidParameter));
}

// The failures and refusals of the analog input operations as a host sees
// them through DriverProc: each row one situation, with the code and
// whether the card was touched.
struct Failure {
  const char* name;
  std::function<std::uint32_t(DeviceHandle h0, DeviceHandle h1)> call;
  std::uint32_t expected;  // full result
  bool touches_card;
};

// Device 0: a TRB-621 with a KSB-520 on channel 4 (gain 0 in the registry
// on channel 6). Device 1: a TRB-620 without expansion boards.
class SimulatedFailures : public SimulatedAnalogTest,
                          public ::testing::WithParamInterface<Failure> {
 protected:
  void SetUp() override {
    qel::DeviceSettings s0 = AiSettings(kBoardTrb621);
    s0.daughters[4] = Expansion(qel::kKsb520, 10.0f);
    s0.daughters[6] = Expansion(qel::kKsb520, 10.0f);
    s0.CJCChannel = 5;
    Configure(0, s0);
    Configure(1, AiSettings(kBoardTrb620, 1));
    sim::Scenario scenario;
    scenario.AddCard(0, kBoardTrb621, 0x300);
    scenario.AddCard(1, kBoardTrb620, 0x320);
    Boot(scenario);
    h0_ = Open(0);
    h1_ = Open(1);
    qel::RecordFromHandle(h0_)->settings.daughters[6].gain = 0.0f;
    // Take the result the first open's start write left waiting.
    std::uint16_t r = 0;
    Binary(h0_, 0, 0, &r);
    TraceFromHere();
  }
  DeviceHandle h0_ = 0, h1_ = 0;
};

std::uint16_t g_word;
float g_float;
std::uint16_t g_gains[16];

TEST_P(SimulatedFailures, ResultAndCardAsExpected) {
  const Failure& f = GetParam();
  EXPECT_EQ(f.call(h0_, h1_), f.expected);
  const bool touched = !CardTrace(0x300).empty() || !CardTrace(0x320).empty();
  EXPECT_EQ(touched, f.touches_card);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedFailures,
    ::testing::Values(
        Failure{"NullHandle3", [](DeviceHandle, DeviceHandle) { return Config(0, 0, 0); }, 3,
                false},
        Failure{"Channel7",
                [](DeviceHandle h, DeviceHandle) { return Voltage(h, 16, 0, &g_float); }, 4096 + 7,
                false},
        Failure{"DifferentialChannel7",
                [](DeviceHandle, DeviceHandle h1) { return Config(h1, 8, 0); }, 8192 + 7, false},
        Failure{"Gain8", [](DeviceHandle h, DeviceHandle) { return Config(h, 0, 9); }, 4096 + 8,
                false},
        Failure{"NotReady9", [](DeviceHandle h, DeviceHandle) { return Binary(h, 0, 1, &g_word); },
                4096 + 9, true},
        Failure{"NoExpansion11",
                [](DeviceHandle, DeviceHandle h1) {
                  return ReadThermocouple(h1, 0, 0, 0, 1, 0, &g_float);
                },
                8192 + 11, false},
        Failure{"ThermocoupleOn620Is24",
                [](DeviceHandle, DeviceHandle h1) {
                  // Expansion enabled on a TRB-620: the board is refused.
                  qel::RecordFromHandle(h1)->settings.NumExpChan = 1;
                  return ReadThermocouple(h1, 0, 0, 0, 1, 0, &g_float);
                },
                8192 + 24, false},
        Failure{"NullExpansionResult33",
                [](DeviceHandle h, DeviceHandle) {
                  return Call(kCodeAIVoltageInExp, h, AIVoltageInExpRecord{4, 0, 0, nullptr});
                },
                4096 + 33, false},
        Failure{"ExpansionGainZero10",
                [](DeviceHandle h, DeviceHandle) {
                  return Call(kCodeAIVoltageInExp, h, AIVoltageInExpRecord{6, 0, 0, &g_float});
                },
                4096 + 10, false},
        Failure{"EmptyRun10",
                [](DeviceHandle h, DeviceHandle) {
                  return Call(kCodeMAIConfig, h, MAIConfigRecord{0, 0, g_gains});
                },
                4096 + 10, false},
        Failure{"NullReading10",
                [](DeviceHandle h, DeviceHandle) { return Binary(h, 0, 0, nullptr); }, 4096 + 10,
                false},
        Failure{"ScaleSpan5",
                [](DeviceHandle, DeviceHandle) {
                  return Call(kCodeAIScale, 0, AIScaleRecord{100, 5.0f, 2047, 2047, &g_float});
                },
                5, false},
        Failure{"ThermocoupleChannel7",
                [](DeviceHandle h, DeviceHandle) {
                  return ReadThermocouple(h, 16, 0, 0, 1, 0, &g_float);
                },
                4096 + 7, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
