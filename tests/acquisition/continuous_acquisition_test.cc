// Continuous acquisitions read by an application through the library's
// public calls (CheckEvent, FAICheck, FAITransfer), on inputs whose every
// sample differs from its neighbours: each sample must arrive once and in
// order, or its half must be reported lost, and only where the application
// was made late.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "acquisition/half_reader.h"
#include "acquisition/simulated_acquisition_fixture.h"

namespace trbtest {
namespace {

constexpr std::uint32_t kRate = 100000;    // the pacer: 10 us a conversion
constexpr double kCodeVolts = 5.0 / 2048;  // one code at gain code 0 (+/-5 V)

// A staircase whose level k reads code `first_code` + k at gain code 0,
// one level per conversion at kRate, `steps` levels.
sim::StaircaseSpec Counter(std::uint32_t first_code, std::uint32_t steps) {
  return sim::StaircaseSpec{(static_cast<double>(first_code) - 2047.0) * kCodeVolts, kCodeVolts,
                            kRate, steps};
}

enum class Mode { kInterrupt, kFifo, kDma };

// The application is made late `half_periods` halves' worth of conversions
// at its `notice`-th buffer-change event (counted from 1), before it looks;
// it must lose exactly `lost` halves there.
struct Delay {
  int notice;
  double half_periods;
  std::uint64_t lost;
};

struct ContinuousCase {
  const char* name;
  Mode mode;
  std::uint32_t count;
  std::vector<std::uint16_t> channels;  // one: a single-channel start; more: a scan
  std::uint64_t samples;                // read at least this many
  std::vector<Delay> delays;
};

void PrintTo(const ContinuousCase& c, std::ostream* os) { *os << c.name; }

class ContinuousTest : public SimulatedAcquisitionTest,
                       public ::testing::WithParamInterface<ContinuousCase> {
 protected:
  // Scan position p's input counts through its own block of 1024 codes, so
  // that a sample of the wrong channel shows as well as one of the wrong
  // time; a single channel counts through all 4096.
  static std::uint16_t Expected(const ContinuousCase& c, std::uint64_t sample, std::uint64_t k0) {
    if (c.channels.size() == 1) return static_cast<std::uint16_t>((sample + k0) % 4096);
    const std::uint64_t position = sample % c.channels.size();
    return static_cast<std::uint16_t>(position * 1024 + (sample + k0) % 1024);
  }

  void Start(const ContinuousCase& c) {
    sim::Scenario scenario;
    const std::uint32_t board = c.mode == Mode::kFifo ? 177 : 109;
    sim::CardSpec& card = AcquisitionCard(scenario, board);
    if (c.channels.size() == 1) {
      card.Signal(c.channels[0], Counter(0, 4096));
    } else {
      for (std::size_t p = 0; p < c.channels.size(); ++p) {
        card.Signal(c.channels[p], Counter(static_cast<std::uint32_t>(p * 1024), 1024));
      }
    }
    Boot(board, scenario);
    ASSERT_EQ(Events(QEL_EVENT_BUFCHANGE | QEL_EVENT_TERMINATED | QEL_EVENT_OVERRUN, 1, 1), 0u);
    std::vector<std::uint16_t> gains(c.channels.size(), 0);
    const bool scan = c.channels.size() > 1;
    if (c.mode == Mode::kDma) {
      ASSERT_EQ(Allocate(QEL_DMA_MODE_CYCLIC, c.count), 0u);
      ASSERT_EQ(scan ? DmaScanStart(kRate, c.channels[0], gains, c.count)
                     : DmaStart(kRate, c.channels[0], 0, c.count),
                0u);
    } else {
      const std::uint16_t trigger = c.mode == Mode::kFifo ? 512 : 1;
      const std::uint32_t buffer = Buffer(c.count);
      ASSERT_EQ(scan ? Proc(kCodeFAIIntScanStart, handle_,
                            FAIIntScanStartRecord{
                                0, kRate, static_cast<std::uint16_t>(gains.size()), c.channels[0],
                                gains.data(), buffer, c.count, 1, trigger})
                     : IntStart(kRate, c.channels[0], 0, buffer, c.count, true, trigger),
                0u);
    }
  }
};

TEST_P(ContinuousTest, EverySampleOnceInOrderOrItsHalfReportedLost) {
  const ContinuousCase& c = GetParam();
  Start(c);
  if (HasFatalFailure()) return;
  const std::uint32_t half = c.count / 2;
  const double half_ms = half * 1000.0 / kRate;
  std::map<int, const Delay*> delays;
  for (const Delay& d : c.delays) delays[d.notice] = &d;

  // Through the service every request crosses the socket as well, a far
  // slower way to move ten million samples: there the run ends some halves
  // after the last delay (the long runs are the in-process ones). An odd
  // number of halves, so that the stop falls inside a FIFO block, as the
  // long runs' stops do, and part of the last half is already stored.
  std::uint64_t samples = c.samples;
  if (ThroughService()) {
    int last_notice = 0;
    for (const Delay& d : c.delays) last_notice = std::max(last_notice, d.notice);
    samples = std::min<std::uint64_t>(samples, (last_notice + 11ull) * (c.count / 2));
  }

  HalfReader reader(handle_, c.count);
  int notices = 0;
  int overrun_events = 0;
  std::map<int, std::uint64_t> lost_at;  // notice -> halves skipped at it
  while (reader.next() < samples) {
    std::uint16_t type = 0;
    ASSERT_EQ(WaitEvent(&type, 5000), 0u) << "after sample " << reader.next();
    if (type == QEL_EVENT_OVERRUN) {
      ++overrun_events;
      continue;
    }
    ASSERT_EQ(type, QEL_EVENT_BUFCHANGE);
    ++notices;
    const auto delay = delays.find(notices);
    if (delay != delays.end()) {
      Wait(static_cast<DWORD>(std::lround(delay->second->half_periods * half_ms)));
    }
    const std::size_t skipped = reader.skipped().size();
    ASSERT_TRUE(reader.Poll());
    if (reader.skipped().size() != skipped) lost_at[notices] = reader.skipped().size() - skipped;
  }
  // Stopped between two notices: the part of the last half already stored
  // comes too.
  Wait(static_cast<DWORD>(half_ms / 3));
  ASSERT_EQ(Terminate(), 0u);
  ASSERT_TRUE(reader.Finish());
  EXPECT_GT(reader.written() % (c.count / 2), 0u);
  EXPECT_EQ(reader.next(), reader.written());

  // Losses where the application was late, as many as it was late, all
  // reported; nowhere else.
  std::map<int, std::uint64_t> expected_lost;
  for (const Delay& d : c.delays) {
    if (d.lost != 0) expected_lost[d.notice] = d.lost;
  }
  EXPECT_EQ(lost_at, expected_lost);
  EXPECT_EQ(reader.reported_lost(), reader.skipped().size());
  EXPECT_EQ(overrun_events > 0, !expected_lost.empty());

  // The samples: every number not in a lost half, once, in order, each the
  // source's value at that number.
  ASSERT_FALSE(reader.runs().empty());
  // The level the source was at when sample 0 was taken.
  const std::uint64_t modulus = c.channels.size() == 1 ? 4096 : 1024;
  const HalfReader::Run& head = reader.runs()[0];
  const std::uint64_t k0 = (head.readings[0] % modulus + modulus - head.first % modulus) % modulus;
  std::uint64_t number = 0;
  std::size_t skip = 0;
  std::uint64_t copied = 0;
  for (const HalfReader::Run& run : reader.runs()) {
    while (number < run.first) {
      ASSERT_LT(skip, reader.skipped().size()) << "gap before " << run.first;
      ASSERT_EQ(reader.skipped()[skip], number);
      number += (number % c.count < c.count / 2) ? c.count / 2 : c.count - c.count / 2;
      ++skip;
    }
    ASSERT_EQ(run.first, number);
    for (std::size_t j = 0; j < run.readings.size(); ++j) {
      ASSERT_EQ(run.readings[j], Expected(c, run.first + j, k0))
          << "sample " << run.first + j << " of " << c.name;
    }
    number += run.readings.size();
    copied += run.readings.size();
  }
  EXPECT_EQ(number, reader.written());
  EXPECT_GE(copied + reader.skipped().size() * (c.count / 2), samples);
  ExpectReleased();
}

// Delays of half a half period lose nothing; one and a half lose the half
// the application had not copied; two and a half (past a whole buffer) lose
// that one and the next. Together more than 10^7 samples.
const ContinuousCase kCases[] = {
    {"InterruptOneChannel",
     Mode::kInterrupt,
     3000,
     {5},
     2'500'000,
     {{3, 0.5, 0}, {10, 1.5, 1}, {25, 2.5, 2}, {40, 1.5, 1}}},
    {"InterruptWrappingScan",
     Mode::kInterrupt,
     3000,
     {14, 15, 0, 1},
     1'500'000,
     {{4, 1.5, 1}, {11, 2.5, 2}}},
    {"FifoOneChannel",
     Mode::kFifo,
     2560,
     {3},
     2'000'000,
     {{2, 0.5, 0}, {7, 1.5, 1}, {12, 1.5, 1}, {30, 2.5, 2}}},
    {"DmaOneChannel", Mode::kDma, 6000, {0}, 3'000'000, {{3, 0.5, 0}, {8, 1.5, 1}, {15, 2.5, 2}}},
    {"DmaWrappingScan", Mode::kDma, 6000, {14, 15, 0, 1}, 1'500'000, {{5, 1.5, 1}, {12, 2.5, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Modes, ContinuousTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trbtest
