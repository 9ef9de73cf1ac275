// The request dispatcher and request 7.
#include "vxd/device_slot.h"
#include "vxd/request_buffers.h"
#include "vxd/request_records.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {

using RequestRoutine = std::uint32_t (*)(vmm::DiocParameters*);

// Indexed by request code; 0 is the open notification.
constexpr RequestRoutine kRequests[] = {
    nullptr,     IntAcqStart,     DmaAcqStart,     AcqStatus,      AcqStop,
    EventSetup,  EventRelease,    SlotInUse,       DmaBufferAlloc, DmaBufferFree,
    DmaDataCopy, IntAcqTerminate, DmaAcqTerminate,
};
constexpr std::uint32_t kLastRequest = 12;
// The range check in DispatchRequest trusts kLastRequest, so a routine added to the table must
// raise it too.
static_assert(sizeof kRequests / sizeof kRequests[0] == kLastRequest + 1);

}  // namespace

std::uint32_t DispatchRequest(vmm::DiocParameters* params) {
  if (!params) return kUnknownRequest;
  const std::uint32_t code = params->io_control_code;
  if (code == vmm::kDiocOpen || code == vmm::kDiocCloseHandle) return kSuccess;
  // Starting at 1 keeps the null entry 0 from being called; 13 and above fall through to
  // kUnknownRequest.
  if (code >= 1 && code <= kLastRequest) return kRequests[code](params);
  return kUnknownRequest;
}

std::uint32_t SlotInUse(vmm::DiocParameters* params) {
  // Both buffers are checked before the slot number is read. That number is not masked, so 16 is
  // an error here rather than slot 0.
  if (!params->in_buffer || !params->out_buffer) return kErrorInvalidParameter;
  const DeviceSlot* slot = SlotAsGiven(ReadInput<SlotRecord>(params).slot);
  if (!slot) return kErrorInvalidParameter;
  // The answer is 16 bits wide, like in_use, at the start of the output.
  WriteOutput<std::uint16_t>(params, 0, slot->in_use);
  return kSuccess;
}

}  // namespace qeltrbs
