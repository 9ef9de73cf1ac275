// A configured analog input card whose kernel driver is a scripted fake:
// every request is recorded, the acquisition-state answer, start statuses
// and overlapped completions are the test's to choose.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/device_list.h"
#include "core/settings_store.h"
#include "platform/testing/fake_device.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

namespace trbtest {

using platform::testing::DeviceReply;
using platform::testing::DeviceRequest;

class AcquisitionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (handle_ != 0) DeviceClose(&handle_);
    if (buffer_ != nullptr) {
      while (GlobalUnlock(buffer_)) {
      }
      GlobalFree(buffer_);
    }
  }

  // Installs and opens device `n` with the given board and inputs.
  void Open(std::uint32_t board, std::uint32_t n = 0, bool differential = false,
            std::uint32_t clock = 10) {
    qel::DeviceSettings s = SettingsFor(board);
    s.TimerClock = clock;
    s.ChanConfig = differential ? 1 : 0;
    ASSERT_EQ(StoreDevice(n, s), 0u);
    kernel_.AddDevice("QELTRBS" + std::to_string(n));
    kernel_.SetResponder([this](const DeviceRequest& r) { return Respond(r); });
    ASSERT_EQ(DeviceOpen(n, &handle_), 0u);
    kernel_.TakeRequests();
  }

  qel::DeviceRecord* record() { return qel::RecordFromHandle(handle_); }

  // A caller's sample buffer of `count` samples, as a global memory handle.
  std::uint32_t Buffer(std::uint32_t count) {
    buffer_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(count) * 2);
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer_));
  }

  // The byte writes to the card, as (offset, value).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> PortWrites() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const DeviceRequest& r : kernel_.requests()) {
      if (r.code != IOCTL_QEL_WRITE_BYTE) continue;
      std::uint32_t offset = 0;
      std::memcpy(&offset, r.in.data(), 4);
      writes.emplace_back(offset, r.in[4]);
    }
    return writes;
  }
  std::vector<DWORD> Codes() const {
    std::vector<DWORD> codes;
    for (const DeviceRequest& r : kernel_.requests()) codes.push_back(r.code);
    return codes;
  }
  template <typename Record>
  Record LastRecord(DWORD code) const {
    Record record{};
    for (const DeviceRequest& r : kernel_.requests()) {
      if (r.code == code) std::memcpy(&record, r.in.data(), std::min(r.in.size(), sizeof(record)));
    }
    return record;
  }

  virtual DeviceReply Respond(const DeviceRequest& r) {
    if (r.kind == DeviceRequest::Kind::kRead) return {ERROR_IO_PENDING, {}};
    switch (r.code) {
      case IOCTL_QEL_ACQ_STATE:
        return {ERROR_SUCCESS, {static_cast<BYTE>(busy_), 0}};
      case IOCTL_QEL_INT_START:
      case IOCTL_QEL_DMA_START: {
        std::vector<BYTE> out = r.in;
        std::memcpy(out.data() + 20, &start_status_, 4);
        // A DMA start stays pending with its status already written back.
        return {ERROR_SUCCESS, out};
      }
      default:
        return {ERROR_SUCCESS, {}};
    }
  }

  TempHive hive_;
  platform::testing::FakeDeviceProvider kernel_;
  DeviceHandle handle_ = 0;
  HGLOBAL buffer_ = nullptr;
  int busy_ = 0;
  std::uint32_t start_status_ = 0;
};

}  // namespace trbtest
