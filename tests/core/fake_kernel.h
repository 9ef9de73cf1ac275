// The cards' kernel driver as the core tests script it: every request is
// recorded, reads answer one chosen value, and the next request can be made
// to fail with a chosen system error. A thin face over the platform's
// scripted device provider.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/fake_device.h"

namespace trbtest {

using KernelRequest = platform::testing::DeviceRequest;

class FakeKernel {
 public:
  FakeKernel() {
    provider_.SetResponder([this](const KernelRequest& request) {
      platform::testing::DeviceReply reply;
      if (request.out_size > 0) {
        reply.out = {static_cast<BYTE>(read_value_), static_cast<BYTE>(read_value_ >> 8)};
      }
      return reply;
    });
  }

  // Device names that open ("QELTRBS3").
  void AddDevice(const std::string& name) { provider_.AddDevice(name); }
  // The next request on any device fails with `error` (a system error value).
  void FailNext(DWORD error) { provider_.QueueReply({error, {}}); }
  // Reads answer this byte/word value.
  void set_read_value(std::uint16_t value) { read_value_ = value; }

  std::vector<KernelRequest> requests() const { return provider_.requests(); }
  void ClearRequests() { provider_.TakeRequests(); }

 private:
  platform::testing::FakeDeviceProvider provider_;
  std::uint16_t read_value_ = 0;
};

}  // namespace trbtest
