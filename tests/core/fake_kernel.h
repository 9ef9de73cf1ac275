// A kernel device that records every request and answers from a script: a
// stand-in for the cards' kernel driver when a test needs exact requests or
// chosen failures.
#pragma once

#include <windows.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel_device.h"

namespace trbtest {

struct KernelRequest {
  std::string device;  // "QELTRBS0"
  DWORD code;
  std::vector<BYTE> in;
  DWORD out_size;
};

class FakeKernel : public platform::DeviceProvider {
 public:
  FakeKernel() { platform::SetDeviceProvider(this); }
  ~FakeKernel() override { platform::SetDeviceProvider(nullptr); }

  // Device names that open ("QELTRBS3").
  void AddDevice(const std::string& name) { devices_[name] = true; }
  // The next request on any device fails with `error` (a system error value).
  void FailNext(DWORD error) { failures_.push_back(error); }
  // Reads answer this byte/word value.
  void set_read_value(std::uint16_t value) { read_value_ = value; }

  const std::vector<KernelRequest>& requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

  std::unique_ptr<platform::KernelDevice> Open(std::string_view name, DWORD,
                                               DWORD* error) override {
    if (!devices_.count(std::string(name))) {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<Device>(this, std::string(name));
  }

 private:
  class Device : public platform::KernelDevice {
   public:
    Device(FakeKernel* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                  DWORD* returned, std::shared_ptr<platform::PendingIo>) override {
      const auto* bytes = static_cast<const BYTE*>(in);
      owner_->requests_.push_back(
          {name_, code, std::vector<BYTE>(bytes, bytes + (bytes ? in_size : 0)), out_size});
      if (!owner_->failures_.empty()) {
        const DWORD error = owner_->failures_.front();
        owner_->failures_.pop_front();
        return error;
      }
      if (out != nullptr && out_size > 0) {
        BYTE value[2] = {static_cast<BYTE>(owner_->read_value_),
                         static_cast<BYTE>(owner_->read_value_ >> 8)};
        std::memcpy(out, value, out_size < 2 ? out_size : 2);
      }
      *returned = out_size;
      return ERROR_SUCCESS;
    }

   private:
    FakeKernel* owner_;
    std::string name_;
  };

  std::map<std::string, bool> devices_;
  std::deque<DWORD> failures_;
  std::vector<KernelRequest> requests_;
  std::uint16_t read_value_ = 0;
};

}  // namespace trbtest
