// The 32-bit linear address space that the 9x driver and its Win32 client see,
// with page locking. Addresses are plain 32-bit numbers on every build, so
// they travel in the 32-bit fields of the driver's request records; each
// mapping says where its bytes really live:
//  - client memory: a buffer of the host process, mapped into the private
//    arena (below 2 GB) the way a Win32 process's pages are; the linear
//    address keeps the buffer's offset within its 4096-byte page;
//  - system pages: physical pages (from the page allocator) mapped into the
//    system arena (3 GB and up);
//  - global mappings: a second, ring-0 view (shared arena, 2 to 3 GB) of
//    locked pages of another mapping, valid in any context (interrupt time).
//
// Only the bytes a mapping really has are reachable: Translate refuses a range
// that leaves its mapping, so a wrong address never reaches host memory
// outside the buffer that was mapped.
//
// Thread-safe (an internal lock; the client maps and unmaps on its thread
// while interrupt handlers translate). An address inside a ring-0 view is
// translated without the lock: each view keeps, from the moment it is made,
// the window of host bytes it shows (see Translate).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/controllers/physical_memory.h"

namespace sim {

class LinearSpace {
 public:
  static constexpr std::uint32_t kPageSize = 4096;
  static constexpr std::uint32_t kPageShift = 12;
  static constexpr std::uint32_t kPrivateBase = 0x00400000;
  static constexpr std::uint32_t kPrivateEnd = 0x80000000;
  static constexpr std::uint32_t kSharedBase = 0x80000000;
  static constexpr std::uint32_t kSharedEnd = 0xC0000000;
  static constexpr std::uint32_t kSystemBase = 0xC0000000;
  static constexpr std::uint32_t kSystemEnd = 0xFFC00000;

  explicit LinearSpace(PhysicalMemory& memory);

  // Maps `bytes` of host memory at `host` into the private arena. Returns the
  // linear address of `host` (same offset within its page), 0 when `host` is
  // null, `bytes` is 0 or there is no room.
  std::uint32_t MapClient(void* host, std::size_t bytes);
  // Removes a client mapping given any address inside it. False when there is
  // none, or while any of its pages is locked.
  bool UnmapClient(std::uint32_t linear);

  // Maps physical pages [first_page, first_page + count) into the system
  // arena. Returns the page-aligned linear address; 0 when out of memory range
  // or out of room.
  std::uint32_t MapSystem(std::uint32_t first_physical_page, std::uint32_t count);
  // Removes a system mapping given its linear address. False when none.
  bool UnmapSystem(std::uint32_t linear);

  // Locks `count` pages from linear page `page` (every one must lie in one
  // client or system mapping). With `global`, makes a new ring-0 view of them
  // in the shared arena and returns its page-aligned address; without, returns
  // the pages' own address. 0 on failure (nothing locked).
  std::uint32_t LockPages(std::uint32_t page, std::uint32_t count, bool global);
  // Undoes one LockPages. With `global`, `page` is the first page of the
  // ring-0 view and `count` its length: the view is removed. False (nothing
  // changed) when there is no such lock.
  bool UnlockPages(std::uint32_t page, std::uint32_t count, bool global);

  // Host address of [linear, linear + bytes) when the whole range lies in one
  // mapping's bytes; null otherwise. The pointer stays valid while the mapping
  // exists. A range inside a ring-0 view (what an interrupt handler writes
  // through, once per sample) costs no lock.
  void* Translate(std::uint32_t linear, std::size_t bytes);

  // Locks held on the page at `linear` (0 when unmapped).
  std::uint32_t LockCount(std::uint32_t linear);
  std::size_t mapping_count();
  std::size_t global_view_count();

 private:
  enum class Kind { kClient, kSystem, kGlobalView };
  struct Mapping {
    Kind kind;
    std::uint32_t first_page;  // linear page number
    std::uint32_t page_count;
    // kClient: host bytes [host, host + bytes) at linear [start, start + bytes).
    std::uint8_t* host = nullptr;
    std::uint32_t start = 0;
    std::size_t bytes = 0;
    // kSystem: physical page of the first page.
    std::uint32_t physical_page = 0;
    // kGlobalView: the linear page it shows, and the mapping that holds it
    // (null once that mapping is gone).
    std::uint32_t target_page = 0;
    Mapping* target = nullptr;
    // kClient, kSystem: locks per page.
    std::vector<std::uint32_t> locks;
  };

  // Lowest free run of `count` pages in [base, end); 0 when none.
  std::uint32_t FindFreePages(std::uint32_t count, std::uint32_t base, std::uint32_t end) const;
  // The mapping that contains linear page `page`, or null. The two mappings
  // found last are looked at first (a transfer into a client's buffer
  // through its ring-0 view needs both, once per sample).
  Mapping* FindPage(std::uint32_t page);
  // Before a mapping leaves the map: no cache and no view points at it.
  void Forget(const Mapping* m);
  // Host address of a range inside one client or system mapping.
  void* TranslateDirect(Mapping& m, std::uint64_t linear, std::size_t bytes);
  // The lock-free part of Translate: the host address of a range inside one
  // window, or null (not in any window, or the windows were being
  // rewritten: the caller takes the lock and looks again).
  void* TranslateInWindow(std::uint32_t linear, std::size_t bytes) const;
  // With the lock held, after a view came or went or a mapping under one was
  // removed: writes the windows again.
  void RebuildWindows();

  PhysicalMemory& memory_;
  std::mutex mutex_;
  std::map<std::uint32_t, Mapping> mappings_;  // by first page
  std::array<Mapping*, 2> recent_{};           // most recent first; map nodes stay put

  // The ring-0 views as windows of host memory: linear [begin, end) are the
  // bytes of host memory from `host`. Written only under `mutex_`, read
  // without it; `window_version_` is odd while they are being written (a
  // reader that sees it odd or changed falls back on the lock). Views beyond
  // the first kWindows are translated under the lock.
  struct Window {
    std::atomic<std::uint32_t> begin{0};
    std::atomic<std::uint32_t> end{0};
    std::atomic<std::uint8_t*> host{nullptr};
  };
  static constexpr std::size_t kWindows = 8;
  std::array<Window, kWindows> windows_;
  std::atomic<std::uint32_t> window_count_{0};
  std::atomic<std::uint32_t> window_version_{0};
};

}  // namespace sim
