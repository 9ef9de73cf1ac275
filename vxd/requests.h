// The driver's request routines and interrupt handlers. Each request routine
// takes the parameter block of a W32_DeviceIoControl message and returns the
// request's result (request_records.h); the dispatcher (dispatch.cc) routes
// codes 1 to 12 to them.
//
// Handlers are hooked per slot (irq_binding.h) and called as
// handler(VM handle, IRQ handle, slot): 1 when the interrupt was the card's
// and has been handled, 0 when not.
#pragma once

#include <cstdint>

#include "platform/vmm/device.h"
#include "platform/vmm/vmm_types.h"

namespace qeltrbs {

std::uint32_t DispatchRequest(vmm::DiocParameters* params);

// Interrupt-driven acquisition.
std::uint32_t IntAcqStart(vmm::DiocParameters* params);      // 1
std::uint32_t AcqStatus(vmm::DiocParameters* params);        // 3
std::uint32_t AcqStop(vmm::DiocParameters* params);          // 4
std::uint32_t IntAcqTerminate(vmm::DiocParameters* params);  // 11
std::uint32_t SampleIrqHandler(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);
std::uint32_t SampleIrqHandlerWithEvents(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);
std::uint32_t FifoIrqHandler(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);
std::uint32_t FifoIrqHandlerWithEvents(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);

// DMA acquisition and buffers.
std::uint32_t DmaAcqStart(vmm::DiocParameters* params);      // 2
std::uint32_t DmaBufferAlloc(vmm::DiocParameters* params);   // 8
std::uint32_t DmaBufferFree(vmm::DiocParameters* params);    // 9
std::uint32_t DmaDataCopy(vmm::DiocParameters* params);      // 10
std::uint32_t DmaAcqTerminate(vmm::DiocParameters* params);  // 12
std::uint32_t DmaIrqHandler(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);
std::uint32_t DmaIrqHandlerWithEvents(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);

// Digital-input events.
std::uint32_t EventSetup(vmm::DiocParameters* params);    // 5
std::uint32_t EventRelease(vmm::DiocParameters* params);  // 6
std::uint32_t DioIrqHandler(vmm::VMHANDLE vm, vmm::IRQHANDLE irq, void* slot);

// Request 7.
std::uint32_t SlotInUse(vmm::DiocParameters* params);

}  // namespace qeltrbs
