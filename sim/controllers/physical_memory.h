// The machine's physical memory: 16 MB by default (the ISA DMA limit), in
// 4096-byte pages, backed by one host block so that a physically contiguous
// range is contiguous on the host too. The first megabyte belongs to the
// real-mode system (BIOS, DOS, the V86 machine) and is never handed out, so a
// physical address of 0 never names an allocated block.
//
// The page allocator serves the VMM's page allocation: runs of contiguous
// free pages, aligned and inside a range of page numbers. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class PhysicalMemory {
 public:
  static constexpr std::uint32_t kPageSize = 4096;
  static constexpr std::uint32_t kPageShift = 12;
  static constexpr std::uint32_t kDefaultBytes = 16u << 20;
  // Pages of the first megabyte, kept by the real-mode system.
  static constexpr std::uint32_t kSystemPages = (1u << 20) / kPageSize;

  // `bytes` is rounded down to whole pages; at least the first megabyte plus
  // one page is made.
  explicit PhysicalMemory(std::uint32_t bytes = kDefaultBytes);
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  std::uint32_t size() const { return page_count_ * kPageSize; }
  std::uint32_t page_count() const { return page_count_; }

  // Host address of [physical, physical + bytes); null when the range does not
  // lie inside the memory.
  std::uint8_t* HostAddress(std::uint32_t physical, std::uint32_t bytes);

  // Copies to or from physical memory; false (nothing copied) outside it.
  bool Write(std::uint32_t physical, const void* data, std::uint32_t bytes);
  bool Read(std::uint32_t physical, void* data, std::uint32_t bytes);

  // Finds `count` contiguous free pages whose first page number has no bit of
  // `align_mask` set, with every page number in [min_page, max_page], and
  // marks them used. Returns the first page number; nothing when there is no
  // such run (or count is 0). The lowest fitting run is taken.
  std::optional<std::uint32_t> AllocatePages(std::uint32_t count, std::uint32_t align_mask,
                                             std::uint32_t min_page, std::uint32_t max_page);
  // Marks the pages free. False when any of them is out of range or free.
  bool FreePages(std::uint32_t first_page, std::uint32_t count);

  std::uint32_t free_page_count() const;
  bool PageUsed(std::uint32_t page) const;

 private:
  std::uint32_t page_count_;
  // Pages mapped from the host, zero-filled on demand, so 16 MB cost nothing
  // until touched. (Not calloc: once a block that size has been freed, the C
  // library serves the next one from its heap and clears all of it.)
  struct Unmap {
    std::size_t bytes = 0;
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Unmap> bytes_;
  mutable std::mutex mutex_;
  std::vector<bool> used_;
};

}  // namespace sim
