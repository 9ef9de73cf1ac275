// Single-channel analog input on the analog input card model: the register
// sequences, the bounded wait, the delay reads, the external trigger, the
// expansion-board path and the order in which arguments are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "analog/analog_input.h"
#include "analog/card_fixture.h"
#include "analog/ticking_time.h"
#include "core/device_record.h"

namespace trbtest {
namespace {

using SingleChannel = AnalogCardTest;

TEST_F(SingleChannel, FirstOpenParksTheCard) {
  Store(AiSettings(kBoardTrb623));
  BuildMachine();
  DeviceHandle h = 0;
  ASSERT_EQ(DeviceOpen(0, &h), 0u);
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(0, 0), W(2, 0), W(8, 0), W(9, 0), W(10, 0)}));
  const qel::DeviceRecord* r = qel::RecordFromHandle(h);
  EXPECT_EQ(r->ConvDelayCount, 0);
  for (std::uint16_t g : r->acq_gain_list) EXPECT_EQ(g, 0);
  // A second open shares the record and does not repeat the set-up.
  ClearTrace();
  DeviceHandle again = 0;
  ASSERT_EQ(DeviceOpen(0, &again), 0u);
  EXPECT_TRUE(trace().empty());
}

TEST_F(SingleChannel, ConfigSelectsTheChannelSetsItsGainAndSettles) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb620));
  const sim::Nanos before = Now();
  ASSERT_EQ(AIConfig(h, 8, 0), 0u);
  // After the settling time the high byte is read: a result converted before
  // the change (the open's, 0 V) is discarded.
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(2, 8), W(1, 0), W(2, 0x88), R(1, 0x7F)}));
  // 30 ms of settling and the four accesses.
  EXPECT_GE(Now() - before, 30 * sim::kMillisecond);
  EXPECT_LT(Now() - before, 30 * sim::kMillisecond + 100 * sim::kMicrosecond);
  EXPECT_EQ(qel::RecordFromHandle(h)->ConvDelayCount, 10);

  ClearTrace();
  ASSERT_EQ(AIConfig(h, 15, 7), 0u);
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(2, 15), W(1, 7), W(2, 0xFF), R(1, 0x7F)}));
  EXPECT_EQ(GainLatch(15), 7);
}

TEST_F(SingleChannel, SoftwareReadAfterConfigMakesNineDelayReads) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb621));
  SetVolts(0, 2.5);  // gain 4 (0-10 V): reading 1024 (1023.75 rounded)
  std::uint16_t reading = 0;
  // Before any AIConfig the delay count is 0: no delay reads.
  ASSERT_EQ(AIBinaryIn(h, 0, 0, &reading), 0u);
  EXPECT_EQ(Reads(4), 0);
  EXPECT_EQ(trace().front(), W(9, 0));

  ASSERT_EQ(AIConfig(h, 0, 4), 0u);
  ClearTrace();
  ASSERT_EQ(AIBinaryIn(h, 0, 0, &reading), 0u);
  // The status is polled until the result is ready (single-ended inputs,
  // channel 0 next); offset 4 is not decoded by the card.
  std::vector<PortAccess> expected = {W(9, 0), W(0, 0), R(8, 0x20)};
  for (int i = 0; i < 9; ++i) expected.push_back(R(4, 0xFF));
  expected.push_back(R(0, (1024 & 0xF) << 4));
  expected.push_back(R(1, 1024 >> 4));
  EXPECT_EQ(CollapsePolls(trace()), expected);
  EXPECT_EQ(reading, 1024);
}

// How many status reads a software conversion makes, and whether it times
// out, for a converter whose status shows busy for `busy` reads after the
// start (0: for as long as it converts).
struct PollCase {
  int busy;
  int status_reads;  // 0: until the converter's result, whenever that is
  bool timed_out;
};

class PollLimit : public AnalogCardTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollLimit, StatusIsReadAtMost2049Times) {
  const PollCase& c = GetParam();
  const DeviceHandle h = Open(AiSettings(kBoardTrb620));
  InjectFaults({.busy_status_reads = c.busy});
  SetVolts(0, 0.0);
  std::uint16_t reading = 0x1234;
  const std::uint32_t status = AIBinaryIn(h, 0, 0, &reading);
  if (c.status_reads != 0) {
    EXPECT_EQ(Reads(8), c.status_reads);
  } else {
    // The poll ends at the first status that shows the result.
    EXPECT_GT(Reads(8), 1);
    EXPECT_EQ(CollapsePolls(trace()).back(), R(1, 2047 >> 4));
  }
  if (c.timed_out) {
    EXPECT_EQ(status, Dev(ErrConversionTimeout));
    EXPECT_EQ(reading, 0xFFFF);
    EXPECT_EQ(Reads(0) + Reads(1), 0);  // no data read
  } else {
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(reading, 2047);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Converter, PollLimit,
    ::testing::Values(PollCase{0, 0, false}, PollCase{2047, 2048, false},
                      // The last of the 2048 re-reads finds the result: still a time-out.
                      PollCase{2048, 2049, true},
                      PollCase{sim::AnalogInputFaults::kStuckBusy, 2049, true}));

TEST_F(SingleChannel, ExternalTriggerNeverWaits) {
  ExternalTriggerEdgeAt(sim::kSecond);
  const DeviceHandle h = Open(AiSettings(kBoardTrb620));
  // The configuration takes the open's result, so none waits.
  ASSERT_EQ(AIConfig(h, 0, 0), 0u);
  ClearTrace();
  std::uint16_t reading = 0x1234;
  EXPECT_EQ(AIBinaryIn(h, 0, 1, &reading), Dev(ErrDataNotReady));
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(9, 2), R(8, 0xA0)}));
  EXPECT_EQ(reading, 0x1234);

  // The trigger's edge converts; the next read takes that result at once.
  ForceCode(0x3CA);
  system_->clock().AdvanceTo(sim::kSecond + sim::kMillisecond);
  ClearTrace();
  ASSERT_EQ(AIBinaryIn(h, 0, 7, &reading), 0u);
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(9, 2), R(8, 0x20), R(0, 0xA0), R(1, 0x3C)}));
  EXPECT_EQ(reading, 0x3CA);
}

TEST_F(SingleChannel, VoltageInScalesWithTheGivenCode) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb622));
  float v = 0.0f;
  ForceCode(4095);
  ASSERT_EQ(AIVoltageIn(h, 3, 4, 0, &v), 0u);
  EXPECT_EQ(v, 10.0f);
  ForceCode(0);
  ASSERT_EQ(AIVoltageIn(h, 3, 8, 0, &v), 0u);
  EXPECT_EQ(v, static_cast<float>(-10.0 * 2047 / 2048));
  ASSERT_EQ(AIVoltageIn(h, 3, 11, 0, &v), 0u);
  EXPECT_EQ(v, static_cast<float>(-0.01f * 2047.0 / 2048));
  // A time-out leaves the voltage alone.
  StickBusy();
  v = 3.0f;
  EXPECT_EQ(AIVoltageIn(h, 3, 4, 0, &v), Dev(ErrConversionTimeout));
  EXPECT_EQ(v, 3.0f);
}

TEST_F(SingleChannel, GetConfigReport) {
  qel::DeviceSettings s = AiSettings(kBoardTrb623, 1);
  s.CJCChannel = 5;
  s.daughters[2] = Expansion(qel::kKsb520, 10.0f);
  s.daughters[7] = Expansion(qel::kKsb540, 100.0f);
  s.daughters[7].board_count = 2;
  const DeviceHandle h = Open(s);
  unsigned char report[276];
  std::memset(report, 0xEE, sizeof(report));
  ASSERT_EQ(AIGetConfig(h, report, 0), 0u);
  EXPECT_TRUE(trace().empty());

  auto u32 = [&](int at) {
    std::uint32_t v;
    std::memcpy(&v, report + at, 4);
    return v;
  };
  auto u16 = [&](int at) {
    std::uint16_t v;
    std::memcpy(&v, report + at, 2);
    return v;
  };
  EXPECT_EQ(u32(0), 177u);
  EXPECT_EQ(u32(4), 1u);
  for (int at = 8; at < 14; ++at) EXPECT_EQ(report[at], 0) << at;
  EXPECT_EQ(u16(14), 2);  // NumExpChan, recomputed when the settings were stored
  EXPECT_EQ(u16(16), 5);
  EXPECT_EQ(report[18], 0xEE);
  EXPECT_EQ(report[19], 0xEE);
  const qel::DeviceRecord* r = qel::RecordFromHandle(h);
  // The report holds the stored entries byte for byte.
  EXPECT_EQ(std::memcmp(report + 20, reinterpret_cast<const unsigned char*>(r->settings.daughters),
                        sizeof r->settings.daughters),
            0);
  qel::DaughterEntry e7;
  std::memcpy(&e7, report + 20 + sizeof e7 * 7, sizeof e7);
  EXPECT_EQ(e7.board_type, qel::kKsb540);
  EXPECT_EQ(e7.gain, 100.0f);
  EXPECT_EQ(e7.board_count, 2);
}

TEST_F(SingleChannel, ExpansionReadWithoutBoardNeverWritesTheSelectByte) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb621));
  SetVolts(6, 1.0);
  float v = 0.0f;
  ASSERT_EQ(AIVoltageInExp(h, 6, 0, 3, &v), 0u);
  EXPECT_EQ(Writes(3), 0);
  EXPECT_NEAR(v, 1.0, 5.0 / 2048);
  // It configured the channel itself.
  EXPECT_EQ(WritesOnly().front(), W(2, 6));
}

TEST_F(SingleChannel, ExpansionReadSelectsTheInputAndDividesByTheBoardGain) {
  qel::DeviceSettings s = AiSettings(kBoardTrb621);
  s.daughters[4] = Expansion(qel::kKsb550, 10.0f);
  const DeviceHandle h = Open(s);
  ForceCode(4095);
  float v = 0.0f;
  const sim::Nanos start = Now();
  ASSERT_EQ(AIVoltageInExp(h, 4, 4, 0x1B, &v), 0u);
  EXPECT_EQ(v, 1.0f);  // 10 V full scale / gain 10
  const std::vector<PortAccess> writes = WritesOnly();
  EXPECT_EQ(std::vector<PortAccess>(writes.begin(), writes.begin() + 5),
            (std::vector<PortAccess>{W(3, 0x1B), W(2, 4), W(1, 4), W(2, 0x44), W(9, 0)}));
  // 5 ms and 10 ms of busy waiting and the 30 ms settle of the configuration.
  EXPECT_GE(Now() - start, 45 * sim::kMillisecond);
  EXPECT_EQ(DigitalOut0(), 0x1B);
}

// An expansion entry whose gain is 0 (a hand-edited registry; the dialog
// never stores one) would divide by zero: the read is refused before the
// card is touched. So is a gain so small that the full scale overflows.
TEST_F(SingleChannel, ExpansionGainOfZeroIsRefusedUntouched) {
  qel::DeviceSettings s = AiSettings(kBoardTrb623);
  s.daughters[1] = Expansion(qel::kKsb520, 10.0f);
  Store(s);
  StoreDaughterText(0, 1, "   257     8     1     0");
  const DeviceHandle h = OpenStored(0);
  ASSERT_EQ(qel::RecordFromHandle(h)->settings.daughters[1].gain, 0.0f);
  float v = 7.0f;
  EXPECT_EQ(AIVoltageInExp(h, 1, 0, 2, &v), Dev(ErrInvalidParameter));
  EXPECT_EQ(v, 7.0f);
  EXPECT_TRUE(trace().empty());

  qel::RecordFromHandle(h)->settings.daughters[1].gain = 1e-38f;
  EXPECT_EQ(AIVoltageInExp(h, 1, 4, 2, &v), Dev(ErrInvalidParameter));
  EXPECT_TRUE(trace().empty());
}

TEST(DelayMs, SurvivesTheTickWrap) {
  TickingTime time;
  // Start 2 ms before the 32-bit millisecond tick wraps around.
  time.set_now_ns((std::uint64_t{1} << 32) * 1'000'000u - 2'000'000u);
  const std::uint64_t start = time.now_ns();
  qel::DelayMs(10);
  const std::uint64_t spent = time.now_ns() - start;
  EXPECT_GE(spent, 9'000'000u);
  EXPECT_LE(spent, 11'000'000u);
  EXPECT_EQ(time.slept_ns(), 0u);  // a busy wait, not a sleep
}

// Refusals: each row breaks one argument after all earlier tests pass,
// so the table also fixes the order of the tests. A refusal touches no
// register and writes no result.
struct Refusal {
  const char* name;
  std::uint32_t board;
  std::uint32_t chan_config;
  std::function<std::uint32_t(DeviceHandle, float*, std::uint16_t*)> call;
  std::uint32_t code;  // composed with device 0; 3 bare
};

class SingleChannelRefusals : public AnalogCardTest,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(SingleChannelRefusals, RefusedInOrderWithoutTouchingTheCard) {
  const Refusal& c = GetParam();
  const DeviceHandle h = Open(AiSettings(c.board, c.chan_config));
  const std::uint16_t delay_before = qel::RecordFromHandle(h)->ConvDelayCount;
  float v = 7.0f;
  std::uint16_t reading = 0x1234;
  const std::uint32_t expected = c.code == ErrInvalidHandle ? c.code : Dev(c.code);
  EXPECT_EQ(c.call(h, &v, &reading), expected);
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(v, 7.0f);
  EXPECT_EQ(reading, 0x1234);
  EXPECT_EQ(qel::RecordFromHandle(h)->ConvDelayCount, delay_before);
}

constexpr std::uint32_t k620 = kBoardTrb620, k621 = kBoardTrb621, k622 = kBoardTrb622,
                        k610 = kBoardTrb610;

INSTANTIATE_TEST_SUITE_P(
    Table, SingleChannelRefusals,
    ::testing::Values(
        // AIConfig: handle, channel, board, gain.
        Refusal{"ConfigNullHandle", k620, 0,
                [](DeviceHandle, float*, std::uint16_t*) { return AIConfig(0, 99, 99); },
                ErrInvalidHandle},
        Refusal{"ConfigDifferentialChannel8", k620, 1,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIConfig(h, 8, 0); },
                ErrInvalidChannel},
        Refusal{"ConfigChannelBeforeBoard", k610, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIConfig(h, 16, 99); },
                ErrInvalidChannel},
        Refusal{"ConfigBoardBeforeGain", k610, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIConfig(h, 0, 99); },
                ErrNotSupported},
        Refusal{"ConfigGain9On621", k621, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIConfig(h, 0, 9); },
                ErrInvalidGain},
        Refusal{"ConfigGain12On622", k622, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIConfig(h, 0, 12); },
                ErrInvalidGain},
        // AIGetConfig: handle, board, buffer.
        Refusal{"GetConfigNullHandle", k620, 0,
                [](DeviceHandle, float*, std::uint16_t*) { return AIGetConfig(0, nullptr, 0); },
                ErrInvalidHandle},
        Refusal{"GetConfigBoard", k610, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIGetConfig(h, nullptr, 0); },
                ErrNotSupported},
        Refusal{"GetConfigNullBuffer", k620, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIGetConfig(h, nullptr, 0); },
                ErrInvalidParameter},
        // AIBinaryIn: handle, channel, board, result pointer.
        Refusal{"BinaryNullHandle", k620, 0,
                [](DeviceHandle, float*, std::uint16_t* r) { return AIBinaryIn(0, 0, 0, r); },
                ErrInvalidHandle},
        Refusal{"BinaryDifferentialChannel8", k620, 1,
                [](DeviceHandle h, float*, std::uint16_t* r) { return AIBinaryIn(h, 8, 0, r); },
                ErrInvalidChannel},
        Refusal{"BinaryChannelBeforeBoard", k610, 0,
                [](DeviceHandle h, float*, std::uint16_t* r) { return AIBinaryIn(h, 16, 0, r); },
                ErrInvalidChannel},
        Refusal{"BinaryBoard", k610, 0,
                [](DeviceHandle h, float*, std::uint16_t* r) { return AIBinaryIn(h, 15, 1, r); },
                ErrNotSupported},
        Refusal{"BinaryNullReading", k620, 0,
                [](DeviceHandle h, float*, std::uint16_t*) { return AIBinaryIn(h, 0, 0, nullptr); },
                ErrInvalidParameter},
        // AIVoltageIn: handle, channel, board, gain, result pointer.
        Refusal{"VoltageNullHandle", k620, 0,
                [](DeviceHandle, float* v, std::uint16_t*) { return AIVoltageIn(0, 0, 0, 0, v); },
                ErrInvalidHandle},
        Refusal{
            "VoltageChannel", k610, 0,
            [](DeviceHandle h, float* v, std::uint16_t*) { return AIVoltageIn(h, 16, 99, 0, v); },
            ErrInvalidChannel},
        Refusal{
            "VoltageBoard", k610, 0,
            [](DeviceHandle h, float* v, std::uint16_t*) { return AIVoltageIn(h, 0, 99, 0, v); },
            ErrNotSupported},
        Refusal{
            "VoltageGain", k620, 0,
            [](DeviceHandle h, float*, std::uint16_t*) { return AIVoltageIn(h, 0, 9, 0, nullptr); },
            ErrInvalidGain},
        Refusal{
            "VoltageNullResult", k620, 0,
            [](DeviceHandle h, float*, std::uint16_t*) { return AIVoltageIn(h, 0, 8, 0, nullptr); },
            ErrInvalidParameter},
        // AIVoltageInExp: handle, result pointer, board, gain, channel.
        Refusal{"ExpNullHandle", k620, 0,
                [](DeviceHandle, float*, std::uint16_t*) {
                  return AIVoltageInExp(0, 99, 99, 0, nullptr);
                },
                ErrInvalidHandle},
        Refusal{"ExpNullResultBeforeBoard", k610, 0,
                [](DeviceHandle h, float*, std::uint16_t*) {
                  return AIVoltageInExp(h, 99, 99, 0, nullptr);
                },
                ErrNullBuffer},
        Refusal{"ExpBoardBeforeGain", k610, 0,
                [](DeviceHandle h, float* v, std::uint16_t*) {
                  return AIVoltageInExp(h, 99, 99, 0, v);
                },
                ErrNotSupported},
        Refusal{
            "ExpGainBeforeChannel", k620, 0,
            [](DeviceHandle h, float* v, std::uint16_t*) { return AIVoltageInExp(h, 99, 9, 0, v); },
            ErrInvalidGain},
        Refusal{
            "ExpChannel", k622, 1,
            [](DeviceHandle h, float* v, std::uint16_t*) { return AIVoltageInExp(h, 8, 11, 0, v); },
            ErrInvalidChannel}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(SingleChannel, Gain9IsAcceptedOnlyByTheHighGainCard) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb622));
  EXPECT_EQ(AIConfig(h, 0, 9), 0u);
  EXPECT_EQ(trace(), (std::vector<PortAccess>{W(2, 0), W(1, 9), W(2, 0), R(1, 0x7F)}));
}

TEST_F(SingleChannel, AnalogOutputCardRefusesEveryInputOperationButScale) {
  const DeviceHandle h = Open(AiSettings(kBoardTrb610));
  float v = 0.0f;
  std::uint16_t reading = 0;
  unsigned char report[276];
  EXPECT_EQ(AIConfig(h, 0, 0), Dev(ErrNotSupported));
  EXPECT_EQ(AIGetConfig(h, report, 0), Dev(ErrNotSupported));
  EXPECT_EQ(AIBinaryIn(h, 0, 0, &reading), Dev(ErrNotSupported));
  EXPECT_EQ(AIVoltageIn(h, 0, 0, 0, &v), Dev(ErrNotSupported));
  EXPECT_EQ(AIVoltageInExp(h, 0, 0, 0, &v), Dev(ErrNotSupported));
  EXPECT_EQ(AIScale(4095, 10.0f, 4095, 0, &v), 0u);
  EXPECT_TRUE(trace().empty());
}

}  // namespace
}  // namespace trbtest
