// Requests 3 and 4, shared by both acquisition modes: the status of an
// acquisition and its stop.
#include "platform/vmm/vdmad.h"
#include "platform/vmm/vmm_services.h"
#include "vxd/buffer_lock.h"
#include "vxd/card_io.h"
#include "vxd/card_registers.h"
#include "vxd/dma_channel.h"
#include "vxd/irq_binding.h"
#include "vxd/request_buffers.h"
#include "vxd/request_records.h"
#include "vxd/requests.h"

namespace qeltrbs {

namespace {
constexpr std::uint32_t kTerminalCount = 0xFFFF;
}  // namespace

std::uint32_t AcqStatus(vmm::DiocParameters* params) {
  const DeviceSlot& slot = SlotLowBits(ReadInput<SlotRecord>(params).slot);
  AcqStatusOutput out{};
  out.stopped = slot.running == 0 ? 1 : 0;
  if (slot.acquisition_mode == kModeInterrupt) {
    out.ready_half = slot.ready_half;
    out.position = slot.position;
  } else {
    // DMA: the progress is what the controller has moved in this pass. Its
    // count is the bytes still to move minus one; a sample whose high byte
    // has not arrived yet is still to come.
    const std::uint32_t remaining =
        vmm::VDMAD_Get_Phys_Count(slot.dma_handle, vmm::Get_Sys_VM_Handle());
    const std::uint32_t samples_left = remaining == kTerminalCount ? 0 : (remaining + 1) / 2;
    const std::uint32_t position = (slot.sample_count - samples_left) & 0xFFFF;
    if (position < 10 || position == slot.sample_count) {
      out.ready_half = 2;
    } else if (position < slot.sample_count / 2) {
      out.ready_half = slot.ready_half;
    } else {
      out.ready_half = 1;
    }
    out.position = position;
  }
  WriteOutput(params, offsetof(AcqStatusOutput, stopped), out.stopped);
  WriteOutput(params, offsetof(AcqStatusOutput, ready_half), out.ready_half);
  WriteOutput(params, offsetof(AcqStatusOutput, position), out.position);
  return kSuccess;
}

std::uint32_t AcqStop(vmm::DiocParameters* params) {
  DeviceSlot& slot = SlotLowBits(ReadInput<SlotRecord>(params).slot);
  slot.running = 0;
  ReleaseIrq(&slot.irq_handle);
  if (slot.acquisition_mode == kModeInterrupt) {
    // Once per lock: a second stop, or a stop after a terminate, finds no
    // buffer.
    if (slot.buffer_address != 0) {
      UnlockCallerBuffer(slot.buffer_address, slot.sample_count * 2);
      slot.buffer_address = 0;
    }
  } else {
    CardOut(slot, kFifoRearmOffset, 0);
    CardOut(slot, kFifoControlOffset, 0);
    ReleaseDmaChannel(slot);
  }
  ParkCard(slot);
  slot.in_use = 0;
  return kSuccess;
}

}  // namespace qeltrbs
