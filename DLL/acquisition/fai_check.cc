// FAICheck: the kernel driver's view of the running acquisition.

#include "acquisition/acquisition.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

extern "C" QEL_API std::uint32_t FAICheck(DeviceHandle handle, std::uint16_t* first,
                                          std::uint16_t* s1, std::uint32_t* s2, std::uint16_t* s3,
                                          std::uint16_t* s4) {
  qel::DeviceRecord* r = qel::RecordFromHandle(handle);
  if (r == nullptr) return ErrInvalidHandle;
  if (!qel::IsAnalogInputBoard(r->settings.board_id)) return DeviceError(r, ErrNotSupported);
  QelAcqStatusRecord status{};
  KernelRequest(r, IOCTL_QEL_ACQ_CHECK, &status, sizeof(status), &status, sizeof(status));
  if (status.status != 0) return DeviceError(r, status.status);
  // Results go only where the caller gave somewhere to put them.
  if (first != nullptr) *first = 0;
  if (s1 != nullptr) *s1 = status.value0;
  if (s2 != nullptr) *s2 = status.value1;
  if (s3 != nullptr) *s3 = status.value2;
  if (s4 != nullptr) *s4 = status.value3;
  return 0;
}
