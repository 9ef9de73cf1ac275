// A DeviceProvider for tests: devices that record every request and answer
// from a script. Replies queued with QueueReply are consumed in order by the
// requests of any of its devices; when the queue is empty the responder (if
// set) answers, else the request succeeds with nothing returned. A reply of
// ERROR_IO_PENDING to an overlapped request keeps it until CompleteNext (or a
// cancellation); the reply's bytes are written into the caller's buffer at
// completion.
//
//   platform::testing::FakeDeviceProvider kernel;   // installs itself
//   kernel.AddDevice("QELTRBS0");
//   kernel.QueueReply({.out = {0x34}});
//   ... CreateFileA("\\\\.\\QELTRBS0", ...), DeviceIoControl(...) ...
//   EXPECT_EQ(kernel.requests()[0].code, 0x9C406400u);
//
// A provider that goes with queued replies nobody asked for tells the handler
// of OnUnusedReplies: the test programs install one that fails the test (the
// requests the script expected never came).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel_device.h"

namespace platform::testing {

using UnusedRepliesHandler = void (*)(std::size_t unused);
inline UnusedRepliesHandler& OnUnusedReplies() {
  static UnusedRepliesHandler handler = nullptr;
  return handler;
}

struct DeviceRequest {
  enum class Kind { kControl, kRead };
  Kind kind = Kind::kControl;
  std::string device;  // the name opened, e.g. "QELTRBS3"
  DWORD code = 0;      // control code; 0 for reads
  std::vector<BYTE> in;
  DWORD out_size = 0;  // output (or read) buffer size
  bool overlapped = false;
};

struct DeviceReply {
  DWORD error = ERROR_SUCCESS;  // ERROR_IO_PENDING: keep an overlapped request
  std::vector<BYTE> out;        // written to the caller's buffer (at most its size)
};

class FakeDeviceProvider : public DeviceProvider {
 public:
  explicit FakeDeviceProvider(bool install = true) : installed_(install) {
    if (installed_) SetDeviceProvider(this);
  }
  ~FakeDeviceProvider() override {
    if (installed_) SetDeviceProvider(nullptr);
    const std::size_t unused = unconsumed_replies();
    if (unused != 0 && OnUnusedReplies() != nullptr) OnUnusedReplies()(unused);
  }
  FakeDeviceProvider(const FakeDeviceProvider&) = delete;
  FakeDeviceProvider& operator=(const FakeDeviceProvider&) = delete;

  // Makes "\\.\<name>" open; opening it fails with `open_error` when that is
  // not ERROR_SUCCESS.
  void AddDevice(const std::string& name, DWORD open_error = ERROR_SUCCESS) {
    std::lock_guard lock(state_->mutex);
    state_->names[name] = open_error;
  }
  void RemoveDevice(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->names.erase(name);
  }

  void QueueReply(DeviceReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->replies.push_back(std::move(reply));
  }
  void SetResponder(std::function<DeviceReply(const DeviceRequest&)> responder) {
    std::lock_guard lock(state_->mutex);
    state_->responder = std::move(responder);
  }

  std::vector<DeviceRequest> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }
  std::vector<DeviceRequest> TakeRequests() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->requests, {});
  }
  std::size_t unconsumed_replies() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies.size();
  }
  std::size_t pending_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->kept.size();
  }
  // Devices currently open, and CancelAll calls seen (CancelIo, CloseHandle).
  int open_devices() const {
    std::lock_guard lock(state_->mutex);
    return state_->open_devices;
  }
  int cancellations() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancellations;
  }

  // Completes the oldest kept request with `error`; its reply bytes (or
  // `out`, when given) go into the caller's buffer first. False when none is
  // kept.
  bool CompleteNext(DWORD error = ERROR_SUCCESS) { return CompleteOldest(error, nullptr); }
  bool CompleteNext(DWORD error, const std::vector<BYTE>& out) {
    return CompleteOldest(error, &out);
  }

  std::unique_ptr<KernelDevice> Open(std::string_view name, DWORD /*access*/,
                                     DWORD* error) override {
    std::lock_guard lock(state_->mutex);
    auto it = state_->names.find(std::string(name));
    if (it == state_->names.end() || it->second != ERROR_SUCCESS) {
      *error = it == state_->names.end() ? ERROR_FILE_NOT_FOUND : it->second;
      return nullptr;
    }
    ++state_->open_devices;
    return std::make_unique<Device>(state_, std::string(name));
  }

 private:
  struct Kept {
    const void* device;
    std::shared_ptr<PendingIo> pending;
    void* buffer;
    DWORD size;
    std::vector<BYTE> out;
  };
  struct State {
    mutable std::mutex mutex;
    std::map<std::string, DWORD> names;
    std::deque<DeviceReply> replies;
    std::function<DeviceReply(const DeviceRequest&)> responder;
    std::vector<DeviceRequest> requests;
    std::deque<Kept> kept;
    int open_devices = 0;
    int cancellations = 0;
  };

  class Device : public KernelDevice {
   public:
    Device(std::shared_ptr<State> state, std::string name)
        : state_(std::move(state)), name_(std::move(name)) {}
    ~Device() override {
      std::lock_guard lock(state_->mutex);
      --state_->open_devices;
    }

    DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                  DWORD* returned, const std::shared_ptr<PendingIo>& pending) override {
      DeviceRequest request{
          DeviceRequest::Kind::kControl, name_, code, {}, out_size, pending != nullptr};
      if (in != nullptr) {
        request.in.assign(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + in_size);
      }
      return Answer(request, out, out_size, returned, pending);
    }

    DWORD Read(void* buffer, DWORD size, DWORD* read,
               const std::shared_ptr<PendingIo>& pending) override {
      DeviceRequest request{DeviceRequest::Kind::kRead, name_, 0, {}, size, pending != nullptr};
      return Answer(request, buffer, size, read, pending);
    }

    void CancelAll() override {
      std::vector<std::shared_ptr<PendingIo>> cancelled;
      {
        std::lock_guard lock(state_->mutex);
        ++state_->cancellations;
        for (auto it = state_->kept.begin(); it != state_->kept.end();) {
          if (it->device == this) {
            cancelled.push_back(std::move(it->pending));
            it = state_->kept.erase(it);
          } else {
            ++it;
          }
        }
      }
      for (auto& pending : cancelled) pending->Complete(ERROR_OPERATION_ABORTED, 0);
    }

   private:
    DWORD Answer(const DeviceRequest& request, void* out, DWORD out_size, DWORD* returned,
                 const std::shared_ptr<PendingIo>& pending) {
      std::unique_lock lock(state_->mutex);
      state_->requests.push_back(request);
      DeviceReply reply;
      if (!state_->replies.empty()) {
        reply = std::move(state_->replies.front());
        state_->replies.pop_front();
      } else if (state_->responder) {
        auto responder = state_->responder;
        lock.unlock();
        reply = responder(request);
        lock.lock();
      }
      if (reply.error == ERROR_IO_PENDING && pending != nullptr) {
        state_->kept.push_back({this, pending, out, out_size, std::move(reply.out)});
        return ERROR_IO_PENDING;
      }
      DWORD n = static_cast<DWORD>(std::min<std::size_t>(reply.out.size(), out_size));
      if (n != 0) std::memcpy(out, reply.out.data(), n);
      *returned = n;
      return reply.error;
    }

    std::shared_ptr<State> state_;
    std::string name_;
  };

  bool CompleteOldest(DWORD error, const std::vector<BYTE>* out) {
    Kept kept;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->kept.empty()) return false;
      kept = std::move(state_->kept.front());
      state_->kept.pop_front();
    }
    const std::vector<BYTE>& bytes = out != nullptr ? *out : kept.out;
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kept.size));
    if (n != 0) std::memcpy(kept.buffer, bytes.data(), n);
    kept.pending->Complete(error, n);
    return true;
  }

  bool installed_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::testing
