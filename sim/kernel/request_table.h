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

#include <map>
#include <memory>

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
  std::shared_ptr<platform::PendingIo> pending;  // null unless issued overlapped
  const void* owner = nullptr;                   // the handle the request came on
};

// Returns ERROR_SUCCESS (with *returned set) or a system error number;
// ERROR_IO_PENDING only when it kept request.pending.
using RequestHandler = DWORD (*)(DeviceContext& device, ControlRequest& request);

class RequestTable {
 public:
  // Replaces any handler of the same code.
  void Add(DWORD code, RequestHandler handler) { handlers_[code] = handler; }
  // Null for a code without handler.
  RequestHandler Find(DWORD code) const {
    auto it = handlers_.find(code);
    return it == handlers_.end() ? nullptr : it->second;
  }

 private:
  std::map<DWORD, RequestHandler> handlers_;
};

// The four port requests: byte and word reads and writes at an offset from
// the device's base address.
void AddPortRequests(RequestTable& table);
// The acquisition requests: state, starts, check, transfer, DMA buffer,
// stop, terminate, clear overrun, enable events.
void AddAcquisitionRequests(RequestTable& table);

}  // namespace sim
