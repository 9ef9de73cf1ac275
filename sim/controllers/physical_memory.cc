/*
 * Backs the simulated memory with one anonymous host mapping and hands out its pages first fit.
 * One used flag per page is the allocator's whole state, and the mutex guards only that, so
 * HostAddress and the copies neither lock nor look at whether a page is allocated. The constructor
 * marks the system pages used and FreePages refuses them, so they stay used for the object's life.
 */
#include "sim/controllers/physical_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sim {

namespace {

std::uint8_t* MapZeroPages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

}  // namespace

void PhysicalMemory::Unmap::operator()(std::uint8_t* p) const { munmap(p, bytes); }

// The floor is the 256 system pages plus one, so even bytes = 0 gives 257 pages. page_count_ must
// stay declared before bytes_ and used_, which are sized from it.
PhysicalMemory::PhysicalMemory(std::uint32_t bytes)
    : page_count_(std::max(bytes / kPageSize, kSystemPages + 1)),
      bytes_(MapZeroPages(std::size_t{page_count_} * kPageSize),
             Unmap{std::size_t{page_count_} * kPageSize}),
      used_(page_count_, false) {
  if (!bytes_) throw std::bad_alloc();
  for (std::uint32_t p = 0; p < kSystemPages; ++p) used_[p] = true;
}

PhysicalMemory::~PhysicalMemory() = default;

// The end is summed in 64 bits, so 0xFFFFFFFF + 2 fails the check instead of wrapping to 1.
std::uint8_t* PhysicalMemory::HostAddress(std::uint32_t physical, std::uint32_t bytes) {
  const std::uint64_t end = std::uint64_t{physical} + bytes;
  if (end > size()) return nullptr;
  return bytes_.get() + physical;
}

bool PhysicalMemory::Write(std::uint32_t physical, const void* data, std::uint32_t bytes) {
  std::uint8_t* p = HostAddress(physical, bytes);
  if (!p) return false;
  if (bytes) std::memcpy(p, data, bytes);
  return true;
}

bool PhysicalMemory::Read(std::uint32_t physical, void* data, std::uint32_t bytes) {
  std::uint8_t* p = HostAddress(physical, bytes);
  if (!p) return false;
  if (bytes) std::memcpy(data, p, bytes);
  return true;
}

std::optional<std::uint32_t> PhysicalMemory::AllocatePages(std::uint32_t count,
                                                           std::uint32_t align_mask,
                                                           std::uint32_t min_page,
                                                           std::uint32_t max_page) {
  if (count == 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  // Capping at the last real page keeps the scan's indexes into used_ in range.
  const std::uint64_t last_allowed = std::min<std::uint64_t>(max_page, page_count_ - 1);
  const std::uint64_t step = std::uint64_t{align_mask} + 1;
  // First candidate: min_page rounded up to the alignment.
  std::uint64_t first = (std::uint64_t{min_page} + align_mask) & ~std::uint64_t{align_mask};
  // With align_mask 0xF and min_page 0x101 the candidates are 0x110, 0x120 and so on.
  for (; first + count - 1 <= last_allowed; first += step) {
    if (first & align_mask) continue;  // a mask that is not a power of two minus one
    bool fits = true;
    for (std::uint64_t p = first; p < first + count; ++p) {
      if (used_[p]) {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    for (std::uint64_t p = first; p < first + count; ++p) used_[p] = true;
    return static_cast<std::uint32_t>(first);
  }
  return std::nullopt;
}

bool PhysicalMemory::FreePages(std::uint32_t first_page, std::uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t end = std::uint64_t{first_page} + count;
  if (end > page_count_ || first_page < kSystemPages) return false;
  // The whole run is checked before any flag is cleared, so a refused call changes nothing.
  for (std::uint64_t p = first_page; p < end; ++p) {
    if (!used_[p]) return false;
  }
  for (std::uint64_t p = first_page; p < end; ++p) used_[p] = false;
  return true;
}

std::uint32_t PhysicalMemory::free_page_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::uint32_t>(std::count(used_.begin(), used_.end(), false));
}

bool PhysicalMemory::PageUsed(std::uint32_t page) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return page < page_count_ && used_[page];
}

}  // namespace sim
