// The control requests the kernel driver answers, by control code. Each group
// of requests lives in its own file and adds itself with an Add...Requests
// function (port requests, acquisition requests), so the
// dispatcher never grows a switch.
//
// The dispatcher checks, before a handler runs, that the device is still
// attached and that the handle was opened with the access the control code
// demands (its access bits: FILE_READ_ACCESS needs read access,
// FILE_WRITE_ACCESS write access). Codes without a handler fail with
// ERROR_INVALID_FUNCTION.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/kernel_device.h"
#include "sim/kernel/device_context.h"

namespace sim {

// One DeviceIoControl, as the handler sees it. `returned` is never null.
struct ControlRequest {
  DWORD code;
  const void* in;
  DWORD in_size;
  void* out;
  DWORD out_size;
  DWORD* returned;
  // Null unless issued overlapped; a handler that keeps it copies it.
  const std::shared_ptr<platform::PendingIo>& pending;
  const void* owner = nullptr;  // the handle the request came on
};

// Returns ERROR_SUCCESS (with *returned set) or a system error number;
// ERROR_IO_PENDING only when it kept request.pending.
using RequestHandler = DWORD (*)(DeviceContext& device, ControlRequest& request);

class RequestTable {
 public:
  // Replaces any handler of the same code; a null handler adds nothing.
  void Add(DWORD code, RequestHandler handler) {
    if (handler == nullptr) return;
    if (Entry* entry = Place(code); entry->handler != nullptr) {
      entry->handler = handler;
      return;
    }
    if ((count_ + 1) * 2 > buckets_.size()) Grow();
    *Place(code) = Entry{code, handler};
    ++count_;
  }
  // Null for a code without handler.
  RequestHandler Find(DWORD code) const { return buckets_[Probe(code)].handler; }

 private:
  struct Entry {
    DWORD code = 0;
    RequestHandler handler = nullptr;  // null: a free bucket
  };
  // A control code's function number (bits 2-13), which tells a driver's
  // codes apart.
  static std::size_t Hash(DWORD code) { return code >> 2; }
  // The index of the bucket holding `code`, or of the free one where it goes.
  std::size_t Probe(DWORD code) const {
    std::size_t i = Hash(code) & mask_;
    while (buckets_[i].handler != nullptr && buckets_[i].code != code) i = (i + 1) & mask_;
    return i;
  }
  Entry* Place(DWORD code) { return &buckets_[Probe(code)]; }
  void Grow() {
    std::vector<Entry> old = std::exchange(buckets_, std::vector<Entry>(buckets_.size() * 2));
    mask_ = buckets_.size() - 1;
    for (const Entry& entry : old) {
      if (entry.handler != nullptr) *Place(entry.code) = entry;
    }
  }

  // Open addressing, at most half full (a free bucket ends every probe): one
  // look-up per request.
  std::vector<Entry> buckets_ = std::vector<Entry>(16);
  std::size_t mask_ = 15;  // buckets_.size() - 1, a power of two less one
  std::size_t count_ = 0;
};

// The four port requests: byte and word reads and writes at an offset from
// the device's base address.
void AddPortRequests(RequestTable& table);
// The acquisition requests: state, starts, check, transfer, DMA buffer,
// stop, terminate, clear overrun, enable events.
void AddAcquisitionRequests(RequestTable& table);

}  // namespace sim
