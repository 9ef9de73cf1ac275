#include "vxd/buffer_lock.h"

#include "platform/vmm/vmm_services.h"

namespace qeltrbs {

namespace {
constexpr std::uint32_t kPageShift = 12;
constexpr std::uint32_t kPageOffsetMask = 0xFFF;

std::uint32_t PageSpan(std::uint32_t address, std::uint32_t length) {
  return ((address + length) >> kPageShift) - (address >> kPageShift) + 1;
}
}  // namespace

std::uint32_t LockCallerBuffer(std::uint32_t address, std::uint32_t length) {
  const std::uint32_t mapping =
      vmm::_LinPageLock(address >> kPageShift, PageSpan(address, length), vmm::kPageMapGlobal);
  if (mapping == 0) return 0;
  return mapping + (address & kPageOffsetMask);
}

void UnlockCallerBuffer(std::uint32_t ring0_address, std::uint32_t length) {
  vmm::_LinPageUnLock(ring0_address >> kPageShift, PageSpan(ring0_address, length),
                      vmm::kPageMapGlobal);
}

}  // namespace qeltrbs
