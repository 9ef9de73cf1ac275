// Acquisition starts: the order of their checks, the pacer divisors, the
// register set-up and the start records the kernel driver receives.

#include <gtest/gtest.h>

#include "acquisition/acquisition.h"
#include "acquisition/acquisition_fixture.h"

namespace trbtest {
namespace {

TEST(PacerDivisorsTest, DivideTheClockDownToTheRate) {
  struct Case {
    std::uint16_t clock;
    std::uint32_t rate;
    std::uint16_t d2;
    std::uint16_t d1;
  };
  // The product d2 * d1 is the clock in Hz over the rate: 10 MHz at 1000/s needs 10,000 = 2 *
  // 5000. At 10 MHz and 10/s the quotient is 1,000,000; with d2 = 2 that would take d1 = 500,000,
  // beyond 16 bits, so 16 * 62,500 is expected. 1 MHz at 770/s gives 1298.7, and half of it,
  // 649.35, is expected cut to 649. The largest rate leaves d1 at 0.
  const Case cases[] = {
      {10, 1000, 2, 5000}, {1, 10, 2, 50000}, {10, 100, 2, 50000},     {10, 10, 16, 62500},
      {10, 100000, 2, 50}, {1, 770, 2, 649},  {10, 0xFFFFFFFFu, 2, 0}, {1, 0xFFFFFFFFu, 2, 0},
  };
  for (const Case& c : cases) {
    const qel::PacerDivisors d = qel::ComputePacerDivisors(c.clock, c.rate);
    EXPECT_EQ(d.d2, c.d2) << c.clock << " MHz, " << c.rate << "/s";
    EXPECT_EQ(d.d1, c.d1) << c.clock << " MHz, " << c.rate << "/s";
  }
}

// One row of the start test: the card, the arguments of the start, the event settings placed in
// the record beforehand, and the outcome. The rows are positional initialisers, so a field added
// or moved here shifts the meaning of every value after it. `what` is both the failure message and
// the source of the test's name.
struct StartCase {
  const char* what;
  std::uint32_t board;
  bool differential;
  std::uint32_t rate;
  std::uint16_t channel;
  std::uint16_t gain;
  bool buffer;
  std::uint32_t count;
  std::uint16_t trigger;
  std::uint16_t events_mask;  // events enabled with this mask when non-zero
  std::uint16_t event_count;
  int busy;
  std::uint32_t expected_code;  // 0: accepted
};

class IntStartTest : public AcquisitionTest, public ::testing::WithParamInterface<StartCase> {};

// Several rows carry more than one bad argument to pin which check comes first. The row without a
// buffer also has rate 0, channel 99, gain 99, trigger 7 and a busy driver, yet must report the
// null buffer. Gain 9 together with channel 99 must report the gain.
TEST_P(IntStartTest, ChecksInOrder) {
  const StartCase& c = GetParam();
  Open(c.board, 0, c.differential);
  busy_ = c.busy;
  if (c.events_mask != 0) {
    record()->events_enabled = 1;
    record()->event_mask = c.events_mask;
    record()->event_count = c.event_count;
  }
  // A count of 0 still gets a buffer of size 1, so that row is refused for its count and not for a
  // missing buffer.
  const std::uint32_t buffer = c.buffer ? Buffer(c.count == 0 ? 1 : c.count) : 0;
  const std::uint32_t result =
      FAIIntStart(handle_, 0, c.rate, c.channel, c.gain, buffer, c.count, 0, c.trigger);
  // A failure is 4096 * (device + 1) plus the error code, and the device opened above is 0.
  // Success is a plain 0 without the device part.
  EXPECT_EQ(result, c.expected_code == 0 ? 0u : 4096u + c.expected_code) << c.what;
  if (c.expected_code != 0) {
    // A refused start leaves the card and the record alone.
    EXPECT_TRUE(PortWrites().empty()) << c.what;
    EXPECT_EQ(record()->acq_kind, 0) << c.what;
  }
}

// Limits are tested from both sides: on the 622, gain 3 accepts a rate of 770 and refuses 771,
// while gain 0 accepts 100000 and refuses 100001. With trigger 512 a count of 1024 passes and 1000
// does not. The event count follows the same pattern: 1024 is a multiple of 512 and passes, 1000
// and 256 are not and fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntStartTest,
    ::testing::Values(
        StartCase{"accepted", kBoardTrb621, false, 1000, 3, 0, true, 1000, 1, 0, 0, 0, 0},
        StartCase{"fifo 512 of 1024", kBoardTrb623, false, 1000, 0, 0, true, 1024, 512, 0, 0, 0, 0},
        StartCase{"no buffer before all", kBoardTrb660, false, 0, 99, 99, false, 0, 7, 0, 0, 1,
                  ErrNullBuffer},
        StartCase{"trigger 512 without fifo", kBoardTrb620, false, 1000, 99, 99, true, 0, 512, 0, 0,
                  0, ErrInvalidIntCount},
        StartCase{"trigger 3", kBoardTrb623, false, 1000, 0, 0, true, 1024, 3, 0, 0, 0,
                  ErrInvalidIntCount},
        StartCase{"digital card", kBoardTrb660, false, 1000, 99, 99, true, 100, 1, 0, 0, 0,
                  ErrNotSupported},
        StartCase{"gain above 8", kBoardTrb621, false, 1000, 99, 9, true, 100, 1, 0, 0, 0,
                  ErrInvalidGain},
        StartCase{"channel 8 differential", kBoardTrb621, true, 1000, 8, 0, true, 100, 1, 0, 0, 0,
                  ErrInvalidChannel},
        StartCase{"fifo count 1000", kBoardTrb623, false, 1000, 0, 0, true, 1000, 512, 0, 0, 0,
                  ErrInvalidCount},
        StartCase{"count 0", kBoardTrb621, false, 1000, 0, 0, true, 0, 1, 0, 0, 0, ErrInvalidCount},
        StartCase{"rate 0", kBoardTrb621, false, 0, 0, 0, true, 100, 1, 0, 0, 0,
                  ErrInvalidParameter},
        StartCase{"622 gain 3 at 770", kBoardTrb622, false, 770, 0, 3, true, 100, 1, 0, 0, 0, 0},
        StartCase{"622 gain 3 at 771", kBoardTrb622, false, 771, 0, 3, true, 100, 1, 0, 0, 0,
                  ErrRateTooHigh},
        StartCase{"622 gain 0 at 100000", kBoardTrb622, false, 100000, 0, 0, true, 100, 1, 0, 0, 0,
                  0},
        StartCase{"622 gain 0 at 100001", kBoardTrb622, false, 100001, 0, 0, true, 100, 1, 0, 0, 0,
                  ErrRateTooHigh},
        StartCase{"620 at 30001", kBoardTrb620, false, 30001, 0, 0, true, 100, 1, 0, 0, 0,
                  ErrRateTooHigh},
        StartCase{"event count 1024 per 512", kBoardTrb623, false, 1000, 0, 0, true, 2048, 512, 1,
                  1024, 0, 0},
        StartCase{"event count 1000 per 512", kBoardTrb623, false, 1000, 0, 0, true, 2048, 512, 1,
                  1000, 0, ErrEventCount},
        StartCase{"event count 256 per 512", kBoardTrb623, false, 1000, 0, 0, true, 2048, 512, 1,
                  256, 0, ErrEventCount},
        StartCase{"busy", kBoardTrb621, false, 1000, 0, 0, true, 100, 1, 0, 0, 1,
                  ErrAcquisitionBusy}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so two texts
      // must still differ after the replacement. "fifo 512 of 1024" becomes fifo_512_of_1024.
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(AcquisitionTest, IntStartSetsUpTheCardAndHandsOverTheRecord) {
  Open(kBoardTrb621);
  record()->events_enabled = 1;
  record()->event_mask = 3;
  record()->event_count = 100;
  const std::uint32_t buffer = Buffer(1000);
  ASSERT_EQ(FAIIntStart(handle_, 7, 1000, 3, 2, buffer, 1000, 1, 1), 0u);

  // The order counts as much as the values: the comparison covers the complete list of writes. The
  // last value, 0x33, carries the last channel in its upper four bits and the first in its lower
  // four, both 3 for a single-channel start.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {15, 0xB4}, {15, 0x74}, {14, 2},  {14, 0}, {13, 0}, {13, 0},  // pacer parked
      {10, 1},    {9, 0},                                           // pacer control, control
      {2, 3},     {1, 2},     {2, 0x33}};                           // channel, gain, scan
  EXPECT_EQ(PortWrites(), expected);

  const auto start = LastRecord<QelIntStartRecord>(IOCTL_QEL_INT_START);
  EXPECT_EQ(start.events_enabled, 1);
  EXPECT_EQ(start.event_mask, 3);
  EXPECT_EQ(start.event_count, 100);
  EXPECT_EQ(start.trigger_count, 1);
  EXPECT_EQ(start.sample_count, 1000u);
  EXPECT_EQ(start.start_option, 7);
  EXPECT_EQ(start.cyclic, 1);
  // The divisors multiply to 10,000 clock cycles per sample, which at 1000 samples per second
  // corresponds to a 10 MHz clock.
  EXPECT_EQ(start.counter2_divisor, 2);
  EXPECT_EQ(start.counter1_divisor, 5000);
  EXPECT_EQ(start.start_channel, 3);
  EXPECT_EQ(start.last_channel, 3);

  // The samples arrive by an overlapped read of the whole buffer.
  const auto requests = kernel_.requests();
  ASSERT_EQ(requests.back().kind, DeviceRequest::Kind::kRead);
  // 1000 samples of two bytes each.
  EXPECT_EQ(requests.back().out_size, 2000u);
  EXPECT_TRUE(requests.back().overlapped);
  EXPECT_EQ(record()->acq_kind, qel::kAcqInterrupt);
  // The record must hold the memory's address as GlobalLock returns it. The lock taken for this
  // comparison is paired with the GlobalUnlock that follows.
  EXPECT_EQ(record()->acq_buffer, reinterpret_cast<std::uintptr_t>(GlobalLock(buffer_)));
  GlobalUnlock(buffer_);
  EXPECT_NE(record()->overlapped.hEvent, nullptr);
}

TEST_F(AcquisitionTest, AKernelStatusIsReturnedWithTheDevicePart) {
  Open(kBoardTrb621, 2);
  start_status_ = 300;
  // The card is opened as device 2, so its part of the result is 3 * 4096, and the driver's status
  // 300 is added unchanged: 12,588 in all.
  EXPECT_EQ(FAIIntStart(handle_, 0, 1000, 0, 0, Buffer(100), 100, 0, 1), 3u * 4096u + 300u);
}

TEST_F(AcquisitionTest, ScanStartProgramsEachChannelAndWrapsTheRange) {
  Open(kBoardTrb621);
  std::uint16_t gains[4] = {0, 1, 2, 3};
  ASSERT_EQ(FAIIntScanStart(handle_, 0, 1000, 4, 14, gains, Buffer(400), 400, 0, 1), 0u);
  const auto writes = PortWrites();
  // The first eight writes park the pacer and set the two control registers, as in the
  // single-channel start; only the writes that follow concern channels and gains.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> channels(writes.begin() + 8,
                                                                      writes.end());
  // Four channels from 14 on wrap at 16 to 14, 15, 0 and 1, each selected before its gain is
  // written. The closing 0x1E has the last channel, 1, in the upper four bits and the first, 14,
  // in the lower four.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {2, 14}, {1, 0}, {2, 15}, {1, 1}, {2, 0}, {1, 2}, {2, 1}, {1, 3}, {2, 0x1E}};
  EXPECT_EQ(channels, expected);
  EXPECT_EQ(record()->acq_last_channel, 1);
  EXPECT_EQ(record()->acq_scan_length, 4);
  EXPECT_EQ(LastRecord<QelIntStartRecord>(IOCTL_QEL_INT_START).last_channel, 1);
  // The scan start asks the kernel driver with an in word of 0.
  for (const DeviceRequest& r : kernel_.requests()) {
    if (r.code == IOCTL_QEL_ACQ_STATE) {
      EXPECT_EQ(r.in, (std::vector<BYTE>{0, 0}));
    }
  }
}

TEST_F(AcquisitionTest, ScanStartRefusals) {
  Open(kBoardTrb621);
  // Seventeen entries, so that the call with a scan length of 17 has a gain for each channel it
  // names.
  std::uint16_t gains[17] = {};
  const std::uint32_t buffer = Buffer(64);
  EXPECT_EQ(FAIIntScanStart(handle_, 0, 1000, 17, 0, gains, buffer, 64, 0, 1), 4096u + 7);
  EXPECT_EQ(FAIIntScanStart(handle_, 0, 1000, 2, 16, gains, buffer, 64, 0, 1), 4096u + 7);
  EXPECT_EQ(FAIIntScanStart(handle_, 0, 1000, 0, 0, gains, buffer, 64, 0, 1), 4096u + 10);
  EXPECT_EQ(FAIIntScanStart(handle_, 0, 1000, 2, 0, nullptr, buffer, 64, 0, 1), 4096u + 10);
  // The bad gain belongs to the second channel, which shows that the check goes past the first
  // entry. It is put back to 0 afterwards so that the next call can fail only for its rate.
  gains[1] = 9;
  EXPECT_EQ(FAIIntScanStart(handle_, 0, 1000, 2, 0, gains, buffer, 64, 0, 1), 4096u + 8);
  gains[1] = 0;
  EXPECT_EQ(FAIIntScanStart(handle_, 0, 100001, 2, 0, gains, buffer, 64, 0, 1), 4096u + 22);
  // One check covers all six refusals: none of them may have touched the card.
  EXPECT_TRUE(PortWrites().empty());
}

TEST_F(AcquisitionTest, DmaStartCountsAndScanLayout) {
  Open(kBoardTrb621);
  // 2047 and 2049 lie on either side of the accepted 2048, so the count is refused for being
  // unsuitable and not merely for being too small or too large.
  EXPECT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 0, 0x1000, 2047), 4096u + 34);
  EXPECT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 0, 0x1000, 2049), 4096u + 34);
  EXPECT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 9, 0x1000, 2048), 4096u + 8);
  EXPECT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 0, 0, 2048), 4096u + 33);
  EXPECT_TRUE(PortWrites().empty());
  ASSERT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 0, 0x1000, 2048), 0u);
  EXPECT_EQ(record()->acq_kind, qel::kAcqDma);
  EXPECT_EQ(record()->acq_buffer, 0x1000u);
  EXPECT_EQ(record()->trigger_count, 0);
  // The DMA start is issued overlapped.
  for (const DeviceRequest& r : kernel_.requests()) {
    if (r.code == IOCTL_QEL_DMA_START) {
      EXPECT_TRUE(r.overlapped);
    }
  }

  // Requests of the first start are dropped here. Otherwise the writes read below would begin with
  // them, and skipping eight would not land on the scan's channel set-up.
  kernel_.TakeRequests();
  std::uint16_t gains[17] = {0, 1, 2, 3};
  // A length of 17 gives code 10 here, whereas the interrupt scan start answers the same length
  // with 7.
  EXPECT_EQ(FAIDmaScanStart(handle_, 0, 1000, 17, 0, gains, 0x1000, 2048), 4096u + 10);
  EXPECT_EQ(FAIDmaScanStart(handle_, 0, 1000, 4, 0, nullptr, 0x1000, 2048), 4096u + 10);
  ASSERT_EQ(FAIDmaScanStart(handle_, 0, 1000, 4, 14, gains, 0x1000, 2048), 0u);
  const auto writes = PortWrites();
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> channels(writes.begin() + 8,
                                                                      writes.end());
  // Unlike the interrupt scan, the channels run on past 15 to 16 and 17. The closing value is
  // still 0x1E, because the upper four bits take only the low four bits of 17, which are 1.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {2, 14}, {1, 0}, {2, 15}, {1, 1}, {2, 16}, {1, 2}, {2, 17}, {1, 3}, {2, 0x1E}};
  EXPECT_EQ(channels, expected);
  EXPECT_EQ(record()->acq_last_channel, 17);
}

TEST_F(AcquisitionTest, DmaBufferRequestsPassTheKernelsResultsThrough) {
  Open(kBoardTrb621, 1);
  // The reply is queued after Open so that the allocation receives it. Fields not set in the
  // record are zero, and its bytes are copied out as the driver would return them.
  kernel_.QueueReply({ERROR_SUCCESS, [] {
                        QelDmaBufferRecord r{};
                        r.result1 = 0x12345;
                        r.result2 = 0x400;
                        r.status = 77;
                        std::vector<BYTE> bytes(sizeof(r));
                        std::memcpy(bytes.data(), &r, sizeof(r));
                        return bytes;
                      }()});
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  // Device 1 contributes 2 * 4096 and the status 77. Both results must reach the caller even
  // though the status is not zero.
  EXPECT_EQ(AllocateDMABuffer(handle_, 1, 4096, &first, &second), 2u * 4096u + 77u);
  EXPECT_EQ(first, 0x12345u);
  EXPECT_EQ(second, 0x400u);
  EXPECT_EQ(FreeDMABuffer(handle_, 0), 0u);
  EXPECT_EQ(Codes().back(), IOCTL_QEL_DMA_FREE);
}

}  // namespace
}  // namespace trbtest
