// Copying samples out of an acquisition, ending it, and the FIFO size.

#include <gtest/gtest.h>

#include "acquisition/acquisition.h"
#include "acquisition/acquisition_fixture.h"

namespace trbtest {
namespace {

class TransferTest : public AcquisitionTest {
 protected:
  // An interrupt acquisition of `count` samples whose buffer holds `words`.
  std::uint16_t* StartInterrupt(std::uint32_t count, std::uint16_t* gains = nullptr,
                                std::uint16_t scan = 0) {
    // Buffer stores the block in buffer_, which TearDown unlocks and frees. It holds one block, so
    // a second call in the same test would drop the first.
    const std::uint32_t buffer = Buffer(count);
    // Without a scan count the start is single channel at gain code 4; otherwise `scan` is the
    // number of positions and `gains` must hold one code for each.
    if (scan == 0) {
      EXPECT_EQ(FAIIntStart(handle_, 0, 1000, 0, 4, buffer, count, 0, 1), 0u);
    } else {
      EXPECT_EQ(FAIIntScanStart(handle_, 0, 1000, scan, 0, gains, buffer, count, 0, 1), 0u);
    }
    // The locked buffer as the library sees it. Tests write sample words here in place of the
    // kernel driver, which is only a fake and stores none.
    return reinterpret_cast<std::uint16_t*>(record()->acq_buffer);
  }
};

TEST_F(TransferTest, TheWindowMustLieInsideTheBuffer) {
  Open(kBoardTrb621);
  std::uint16_t* samples = StartInterrupt(4096);
  // The reading sits in the upper twelve bits: 0xFFF7 >> 4 is 4095, and the low four bits are
  // dropped.
  samples[4095] = 0xFFF7;
  std::uint16_t out[2] = {0, 0};
  EXPECT_EQ(FAITransfer(handle_, 0, out, 0, 4095, 1, 0), 0u);
  EXPECT_EQ(out[0], 4095);
  // Index 4095 is the last of 4096, so two samples from there run one past the end. An empty
  // window is refused too.
  EXPECT_EQ(FAITransfer(handle_, 0, out, 0, 4095, 2, 0), 4096u + 34);
  EXPECT_EQ(FAITransfer(handle_, 0, out, 0, 0, 0, 0), 4096u + 34);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a window inside the buffer; the
  // next call wraps the same way through its count.
  EXPECT_EQ(FAITransfer(handle_, 0, out, 0, 0xFFFFFFFFu, 2, 0), 4096u + 34);
  EXPECT_EQ(FAITransfer(handle_, 0, out, 0, 2, 0xFFFFFFFFu, 0), 4096u + 34);
  // The last transfer request is still that of the one accepted call. Its last index is inclusive,
  // so a single sample has both ends at 4095.
  const auto transfer = LastRecord<QelTransferRecord>(IOCTL_QEL_TRANSFER);
  EXPECT_EQ(transfer.first_index, 4095u);
  EXPECT_EQ(transfer.last_index, 4095u);
}

TEST_F(TransferTest, SamplesInVoltsAtTheirOwnGain) {
  Open(kBoardTrb621);
  std::uint16_t gains[4] = {0, 1, 2, 3};
  std::uint16_t* samples = StartInterrupt(16, gains, 4);
  for (int i = 0; i < 16; ++i) samples[i] = 0xFFF0;  // full scale at every gain
  float volts[3] = {};
  // The window starts in the middle of a scan, so the gain must follow the index in the buffer (6
  // % 4 is 2) and not the position in the output.
  ASSERT_EQ(FAITransfer(handle_, 0, volts, 1, 6, 3, 0), 0u);
  // Index 6 is scan position 2 (1.25 V), 7 position 3 (0.625 V), 8 position 0 (5 V).
  const float expected[3] = {1.25f, 0.625f, 5.0f};
  for (int i = 0; i < 3; ++i) {
    float full_scale = 0;
    // The expected value is the top code, 4095, converted by AIScale at that position's range, so
    // both sides share the same scaling.
    AIScale(4095, expected[i], 4095, 2047, &full_scale);
    EXPECT_FLOAT_EQ(volts[i], full_scale) << i;
  }
}

TEST_F(TransferTest, RawAndScaledSampleWords) {
  Open(kBoardTrb621);
  std::uint16_t* samples = StartInterrupt(4);  // gain code 4: 0 to 10 V
  samples[0] = 0xFFF7;
  samples[1] = 0x0000;
  float volts[2] = {};
  ASSERT_EQ(FAITransfer(handle_, 0, volts, 1, 0, 2, 0), 0u);
  EXPECT_FLOAT_EQ(volts[0], 10.0f);
  EXPECT_FLOAT_EQ(volts[1], 0.0f);

  // Changing the gain in the record after the start shows that the conversion reads it at each
  // transfer. 0x7FF0 >> 4 is 2047, the zero code of the bipolar range.
  record()->acq_gain = 0;  // +-5 V: the middle word is 0 V
  samples[0] = 0x7FF0;
  ASSERT_EQ(FAITransfer(handle_, 0, volts, 1, 0, 1, 0), 0u);
  EXPECT_FLOAT_EQ(volts[0], 0.0f);
}

TEST_F(TransferTest, DmaWindowIsWhatTheKernelCopied) {
  Open(kBoardTrb621);
  ASSERT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 4, 0x1000, 4096), 0u);
  // The kernel driver copies samples first..last to the start of the output.
  kernel_.SetResponder([](const DeviceRequest& r) -> DeviceReply {
    if (r.code != IOCTL_QEL_TRANSFER) return {};
    QelTransferRecord t{};
    std::memcpy(&t, r.in.data(), sizeof(t));
    std::vector<BYTE> out;
    for (std::uint32_t i = t.first_index; i <= t.last_index; ++i) {
      // Each word carries its own index as the reading: index 100 becomes 1600, stored low byte
      // first, and the library's shift by four gives 100 again.
      const std::uint16_t word = static_cast<std::uint16_t>(i << 4);
      out.push_back(static_cast<BYTE>(word));
      out.push_back(static_cast<BYTE>(word >> 8));
    }
    return {ERROR_SUCCESS, out};
  });
  std::uint16_t readings[3] = {};
  ASSERT_EQ(FAITransfer(handle_, 0, readings, 0, 100, 3, 0), 0u);
  EXPECT_EQ(readings[0], 100);
  EXPECT_EQ(readings[2], 102);
  // Three samples of two bytes: the output buffer passed to the driver covers the window only, not
  // the whole acquisition.
  EXPECT_EQ(kernel_.requests().back().out_size, 6u);
}

TEST_F(TransferTest, StopRemovesTheResourceKeysOfTheAcquisitionKind) {
  const char* root = "SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Resources";
  auto make = [&](const char* leaf) {
    HKEY key = nullptr;
    const std::string path = std::string(root) + "\\" + leaf;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegCloseKey(key);
  };
  auto exists = [&](const char* leaf) {
    HKEY key = nullptr;
    const std::string path = std::string(root) + "\\" + leaf;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  };
  Open(kBoardTrb621);
  make("INT5");
  make("DMA3");
  StartInterrupt(16);
  ASSERT_EQ(FAIStop(handle_), 0u);
  EXPECT_FALSE(exists("INT5"));
  // Stopping an interrupt acquisition removes only the interrupt key; the DMA key stays for the
  // second half of the test.
  EXPECT_TRUE(exists("DMA3"));
  EXPECT_EQ(record()->overlapped.hEvent, nullptr);
  EXPECT_EQ(Codes().back(), IOCTL_QEL_ACQ_STOP);

  // The first stop deleted this key, so it is made again to show that stopping a DMA acquisition
  // removes both.
  make("INT5");
  ASSERT_EQ(FAIDmaStart(handle_, 0, 1000, 0, 0, 0x1000, 2048), 0u);
  ASSERT_EQ(FAIStop(handle_), 0u);
  EXPECT_FALSE(exists("INT5"));
  EXPECT_FALSE(exists("DMA3"));
}

TEST_F(TransferTest, TerminateActsOnlyOnARunningAcquisition) {
  Open(kBoardTrb621);
  StartInterrupt(16);
  // The driver reports idle, so the call succeeds but leaves the flag and the overlapped event
  // alone. The same acquisition can then be ended below once busy_ is 1.
  busy_ = 0;
  ASSERT_EQ(FAITerminate(handle_), 0u);
  EXPECT_EQ(record()->terminated, 0);
  EXPECT_NE(record()->overlapped.hEvent, nullptr);

  busy_ = 1;
  ASSERT_EQ(FAITerminate(handle_), 0u);
  EXPECT_EQ(record()->terminated, 1);
  EXPECT_EQ(record()->overlapped.hEvent, nullptr);
  EXPECT_EQ(Codes().back(), IOCTL_QEL_ACQ_TERMINATE);
  // The buffer's lock from the start is released.
  EXPECT_FALSE(GlobalUnlock(buffer_));
}

TEST_F(TransferTest, FifoSizeAndTheCardsWithoutAnalogInput) {
  Open(kBoardTrb623);
  std::uint32_t size = 0;
  EXPECT_EQ(GetFIFOSize(handle_, &size), 0u);
  EXPECT_EQ(size, 1024u);
  DeviceClose(&handle_);
  Open(kBoardTrb620, 1);
  // A value no card reported, so that the check after the refusal shows the output was not
  // written.
  size = 7;
  EXPECT_EQ(GetFIFOSize(handle_, &size), 2u * 4096u + 24u);
  EXPECT_EQ(size, 7u);
  DeviceClose(&handle_);
  Open(kBoardTrb660, 2);
  std::uint16_t first = 9;
  // One variable serves all four 16-bit outputs, so a write through any of them would show in the
  // single check for 9 below.
  EXPECT_EQ(FAICheck(handle_, &first, &first, nullptr, &first, &first), 3u * 4096u + 24u);
  EXPECT_EQ(FAIStop(handle_), 3u * 4096u + 24u);
  EXPECT_EQ(first, 9);
}

TEST_F(TransferTest, CheckPassesTheKernelsValuesThrough) {
  Open(kBoardTrb621);
  // Queued after Open, so that the request made by FAICheck is the one it answers. The four values
  // differ, so a swapped output would show.
  kernel_.QueueReply({ERROR_SUCCESS, [] {
                        QelAcqStatusRecord s{};
                        s.value0 = 1;
                        s.value1 = 500;
                        s.value2 = 2;
                        s.value3 = 3;
                        std::vector<BYTE> bytes(sizeof(s));
                        std::memcpy(bytes.data(), &s, sizeof(s));
                        return bytes;
                      }()});
  std::uint16_t first = 9, s1 = 0, s3 = 0, s4 = 0;
  std::uint32_t s2 = 0;
  ASSERT_EQ(FAICheck(handle_, &first, &s1, &s2, &s3, &s4), 0u);
  // The first output is set to 0 from 9, although the kernel's record supplies only the other
  // four.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(s1, 1);
  EXPECT_EQ(s2, 500u);
  EXPECT_EQ(s3, 2);
  EXPECT_EQ(s4, 3);
}

}  // namespace
}  // namespace trbtest
