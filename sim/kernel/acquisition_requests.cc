// The acquisition requests of the cards' kernel driver: the records are
// unpacked here and handed to the device's acquisition engine under the
// machine lock. Buffers of the wrong size fail with ERROR_INVALID_PARAMETER;
// the records' own failures come back in their status fields (the values
// are documented with the control codes).
//
//   state          u16 in, u16 out: 1 while an acquisition runs, else 0
//   interrupt start QelIntStartRecord in and out (status)
//   DMA start      QelDmaStartRecord in and out (status); overlapped, it stays
//                  pending until the acquisition ends
//   check          QelAcqStatusRecord in and out
//   transfer       QelTransferRecord in; out the record (interrupt mode) or
//                  the samples first to last (DMA mode)
//   allocate       QelDmaBufferRecord in and out
//   stop, terminate, clear overrun, free DMA buffer, enable events: no buffers
#include <cstring>
#include <mutex>

#include "qeltrbs_kernel.h"
#include "sim/kernel/acquisition_engine.h"
#include "sim/kernel/request_table.h"

namespace sim {

namespace {

template <typename Record>
bool ReadRecord(const ControlRequest& request, Record* record) {
  if (request.in == nullptr || request.in_size != sizeof(Record)) return false;
  std::memcpy(record, request.in, sizeof(Record));
  return true;
}

template <typename Record>
DWORD WriteRecord(ControlRequest& request, const Record& record) {
  if (request.out == nullptr || request.out_size != sizeof(Record)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::memcpy(request.out, &record, sizeof(Record));
  *request.returned = sizeof(Record);
  return ERROR_SUCCESS;
}

AcquisitionEngine& Engine(DeviceContext& device) { return device.acquisition(); }

DWORD State(DeviceContext& device, ControlRequest& request) {
  if (request.in == nullptr || request.in_size != 2 || request.out == nullptr ||
      request.out_size != 2) {
    return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  const std::uint16_t busy = Engine(device).Busy() ? 1 : 0;
  std::memcpy(request.out, &busy, sizeof busy);
  *request.returned = 2;
  return ERROR_SUCCESS;
}

DWORD IntStart(DeviceContext& device, ControlRequest& request) {
  QelIntStartRecord record;
  if (!ReadRecord(request, &record)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  record.status = Engine(device).StartInterrupt(record);
  return WriteRecord(request, record);
}

DWORD DmaStart(DeviceContext& device, ControlRequest& request) {
  QelDmaStartRecord record;
  if (!ReadRecord(request, &record)) return ERROR_INVALID_PARAMETER;
  if (request.out == nullptr || request.out_size != sizeof record) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  bool kept = false;
  // The record's status is in place before the request may stay pending:
  // the caller reads it right after the call.
  std::shared_ptr<platform::PendingIo> pending = request.pending;
  record.status = Engine(device).StartDma(record, std::move(pending), request.owner, &kept);
  WriteRecord(request, record);
  return kept ? ERROR_IO_PENDING : ERROR_SUCCESS;
}

DWORD Check(DeviceContext& device, ControlRequest& request) {
  QelAcqStatusRecord record;
  if (!ReadRecord(request, &record)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  return WriteRecord(request, Engine(device).Check());
}

DWORD Transfer(DeviceContext& device, ControlRequest& request) {
  QelTransferRecord record;
  if (!ReadRecord(request, &record)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  AcquisitionEngine& engine = Engine(device);
  if (engine.LastStartWasDma()) {
    return engine.CopyDmaWindow(record.first_index, record.last_index, request.out,
                                request.out_size, request.returned);
  }
  record.status = engine.CheckWindow(record.first_index, record.last_index);
  return WriteRecord(request, record);
}

DWORD Allocate(DeviceContext& device, ControlRequest& request) {
  QelDmaBufferRecord record;
  if (!ReadRecord(request, &record)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  record.status =
      Engine(device).AllocateDmaBuffer(record.mode, record.size, &record.result1, &record.result2);
  return WriteRecord(request, record);
}

// The requests without buffers.
template <void (AcquisitionEngine::*kAction)()>
DWORD NoBuffers(DeviceContext& device, ControlRequest& request) {
  std::lock_guard<std::recursive_mutex> lock(device.machine().mutex());
  (Engine(device).*kAction)();
  *request.returned = 0;
  return ERROR_SUCCESS;
}

}  // namespace

void AddAcquisitionRequests(RequestTable& table) {
  table.Add(IOCTL_QEL_ACQ_STATE, &State);
  table.Add(IOCTL_QEL_INT_START, &IntStart);
  table.Add(IOCTL_QEL_DMA_START, &DmaStart);
  table.Add(IOCTL_QEL_ACQ_CHECK, &Check);
  table.Add(IOCTL_QEL_TRANSFER, &Transfer);
  table.Add(IOCTL_QEL_DMA_ALLOCATE, &Allocate);
  table.Add(IOCTL_QEL_ACQ_STOP, &NoBuffers<&AcquisitionEngine::Stop>);
  table.Add(IOCTL_QEL_ACQ_TERMINATE, &NoBuffers<&AcquisitionEngine::Terminate>);
  table.Add(IOCTL_QEL_CLEAR_OVERRUN, &NoBuffers<&AcquisitionEngine::ClearOverrun>);
  table.Add(IOCTL_QEL_DMA_FREE, &NoBuffers<&AcquisitionEngine::FreeDmaBuffer>);
  table.Add(IOCTL_QEL_ENABLE_EVENTS, &NoBuffers<&AcquisitionEngine::EnableEvents>);
}

}  // namespace sim
