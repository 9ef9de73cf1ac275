#include "vxd/buffer_lock.h"

#include "platform/vmm/vmm_services.h"

namespace qeltrbs {

namespace {
constexpr std::uint32_t kPageShift = 12;
constexpr std::uint32_t kPageOffsetMask = 0xFFF;

// The pages the buffer occupies, from its first byte to its last. (Counting
// to the byte after the end would lock one page more whenever the buffer ends
// on a page boundary: a page the client may not have, which fails the start.)
// An empty buffer counts its first page.
std::uint32_t PageSpan(std::uint32_t address, std::uint32_t length) {
  const std::uint32_t last = length == 0 ? address : address + (length - 1);
  return (last >> kPageShift) - (address >> kPageShift) + 1;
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
