/*
 * Hands out page ranges of a 32-bit linear address space and turns linear addresses back into host
 * pointers. A mapping covers either a client's host buffer or a run of physical pages; a global
 * lock adds a second kind of range, a view, that shows pages of one of those at another address.
 * The mappings, their lock counts and the recent_ pointers are guarded by mutex_. Views are also
 * copied into a small table of windows, which Translate reads without the mutex before it falls
 * back to the mappings. So whatever adds or removes a view, or erases a view's target, must call
 * RebuildWindows before it lets go of the mutex.
 */
#include "sim/controllers/linear_space.h"

#include <algorithm>

namespace sim {

LinearSpace::LinearSpace(PhysicalMemory& memory) : memory_(memory) {}

// First fit: the candidate starts at the base and jumps past each mapping that leaves too small a
// gap before it. For 2 pages from page 0x100, with one page mapped at 0x100 and the next mapping
// at 0x104, the candidate moves to 0x101 and stays, as 0x104 >= 0x103. The result is a page
// number, and callers take 0 as no room. The caller holds the mutex until its mapping is in, or
// the same gap could be given out twice.
std::uint32_t LinearSpace::FindFreePages(std::uint32_t count, std::uint32_t base,
                                         std::uint32_t end) const {
  const std::uint64_t end_page = end >> kPageShift;
  std::uint64_t candidate = base >> kPageShift;
  for (auto it = mappings_.lower_bound(static_cast<std::uint32_t>(candidate));
       it != mappings_.end() && it->first < end_page; ++it) {
    if (it->first >= candidate + count) break;
    candidate = std::uint64_t{it->first} + it->second.page_count;
  }
  if (candidate + count > end_page) return 0;
  return static_cast<std::uint32_t>(candidate);
}

// Looks at the two mappings found last, newest first, before searching the map. A miss is not
// remembered. The pointer is into the map's node, so it holds until that mapping is erased.
LinearSpace::Mapping* LinearSpace::FindPage(std::uint32_t page) {
  const auto holds = [page](const Mapping* m) {
    return m != nullptr && page >= m->first_page &&
           std::uint64_t{page} < std::uint64_t{m->first_page} + m->page_count;
  };
  if (holds(recent_[0])) return recent_[0];
  if (holds(recent_[1])) {
    std::swap(recent_[0], recent_[1]);
    return recent_[0];
  }
  auto it = mappings_.upper_bound(page);
  if (it == mappings_.begin()) return nullptr;
  // upper_bound gives the first mapping that starts after the page, so only the one before it can
  // hold the page.
  --it;
  Mapping& m = it->second;
  if (std::uint64_t{page} >= std::uint64_t{m.first_page} + m.page_count) return nullptr;
  recent_[1] = recent_[0];
  recent_[0] = &m;
  return &m;
}

// Must run before a mapping is erased, or recent_ and the views' targets would point at a freed
// node. A view left without a target stays in the map but translates to null.
void LinearSpace::Forget(const Mapping* m) {
  for (Mapping*& r : recent_) {
    if (r == m) r = nullptr;
  }
  // LockPages refuses to lock a view, so a view is never another view's target and the scan can be
  // skipped.
  if (m->kind == Kind::kGlobalView) return;
  for (auto& [first, other] : mappings_) {
    if (other.target == m) other.target = nullptr;
  }
}

std::uint32_t LinearSpace::MapClient(void* host, std::size_t bytes) {
  if (!host || bytes == 0) return 0;
  const std::uint32_t offset =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(host) & (kPageSize - 1));
  // The offset into the first page counts too: with 4 KB pages, 0x20 bytes at offset 0xFF0 reach
  // 0x1010 and take 2 pages.
  const std::uint64_t pages = (std::uint64_t{offset} + bytes + kPageSize - 1) >> kPageShift;
  if (pages > (kPrivateEnd - kPrivateBase) >> kPageShift) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t first =
      FindFreePages(static_cast<std::uint32_t>(pages), kPrivateBase, kPrivateEnd);
  if (first == 0) return 0;
  Mapping m{};
  m.kind = Kind::kClient;
  m.first_page = first;
  m.page_count = static_cast<std::uint32_t>(pages);
  m.host = static_cast<std::uint8_t*>(host);
  // The exact start and length are kept beside the page range, so that the rest of the first and
  // last pages does not translate.
  m.start = (first << kPageShift) | offset;
  m.bytes = bytes;
  m.locks.assign(m.page_count, 0);
  mappings_.emplace(first, std::move(m));
  return (first << kPageShift) | offset;
}

bool LinearSpace::UnmapClient(std::uint32_t linear) {
  std::lock_guard<std::mutex> lock(mutex_);
  Mapping* m = FindPage(linear >> kPageShift);
  if (!m || m->kind != Kind::kClient) return false;
  // A buffer with any page still locked stays mapped.
  if (std::any_of(m->locks.begin(), m->locks.end(), [](std::uint32_t n) { return n != 0; })) {
    return false;
  }
  Forget(m);
  mappings_.erase(m->first_page);
  RebuildWindows();
  return true;
}

std::uint32_t LinearSpace::MapSystem(std::uint32_t first_physical_page, std::uint32_t count) {
  if (count == 0) return 0;
  // The sum is taken in 64 bits, so a large page number cannot wrap round and pass.
  if (std::uint64_t{first_physical_page} + count > memory_.page_count()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t first = FindFreePages(count, kSystemBase, kSystemEnd);
  if (first == 0) return 0;
  Mapping m{};
  m.kind = Kind::kSystem;
  m.first_page = first;
  m.page_count = count;
  m.physical_page = first_physical_page;
  m.locks.assign(count, 0);
  mappings_.emplace(first, std::move(m));
  return first << kPageShift;
}

bool LinearSpace::UnmapSystem(std::uint32_t linear) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the exact start of the mapping will do, whereas UnmapClient accepts an address in any of
  // its pages. Lock counts are not looked at.
  auto it = mappings_.find(linear >> kPageShift);
  if (it == mappings_.end() || it->second.kind != Kind::kSystem ||
      (linear & (kPageSize - 1)) != 0) {
    return false;
  }
  Forget(&it->second);
  mappings_.erase(it);
  RebuildWindows();
  return true;
}

std::uint32_t LinearSpace::LockPages(std::uint32_t page, std::uint32_t count, bool global) {
  if (count == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  Mapping* m = FindPage(page);
  if (!m || m->kind == Kind::kGlobalView) return 0;
  // The whole range must lie in one mapping; a lock cannot run on into a neighbour.
  if (std::uint64_t{page} + count > std::uint64_t{m->first_page} + m->page_count) return 0;
  std::uint32_t result = page << kPageShift;
  if (global) {
    // The view is placed before any count goes up, so a failure here changes nothing.
    const std::uint32_t view = FindFreePages(count, kSharedBase, kSharedEnd);
    if (view == 0) return 0;
    Mapping v{};
    v.kind = Kind::kGlobalView;
    v.first_page = view;
    v.page_count = count;
    v.target_page = page;
    v.target = m;
    mappings_.emplace(view, std::move(v));  // map nodes stay put: `m` is still valid
    result = view << kPageShift;
  }
  // The counts are kept on the target even for a global lock, so both kinds of lock hold a client
  // buffer in place.
  for (std::uint32_t i = 0; i < count; ++i) ++m->locks[page - m->first_page + i];
  if (global) RebuildWindows();
  return result;
}

bool LinearSpace::UnlockPages(std::uint32_t page, std::uint32_t count, bool global) {
  if (count == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t target_page = page;
  auto view = mappings_.end();
  if (global) {
    // A global unlock names the view by its first page and must give the full count it was made
    // with; part of a view cannot be unlocked.
    view = mappings_.find(page);
    if (view == mappings_.end() || view->second.kind != Kind::kGlobalView ||
        view->second.page_count != count) {
      return false;
    }
    target_page = view->second.target_page;
  }
  Mapping* m = FindPage(target_page);
  if (!m || m->kind == Kind::kGlobalView) return false;
  if (std::uint64_t{target_page} + count > std::uint64_t{m->first_page} + m->page_count) {
    return false;
  }
  // Every count is checked before one is lowered, so a refused unlock leaves them all as they
  // were.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (m->locks[target_page - m->first_page + i] == 0) return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) --m->locks[target_page - m->first_page + i];
  if (global) {
    Forget(&view->second);
    mappings_.erase(view);
    RebuildWindows();
  }
  return true;
}

// Takes an address in the mapping's own range, already moved out of any view. A client buffer is
// bounded to the byte, a system mapping to whole pages.
void* LinearSpace::TranslateDirect(Mapping& m, std::uint64_t linear, std::size_t bytes) {
  const std::uint64_t end = linear + bytes;
  if (m.kind == Kind::kClient) {
    if (linear < m.start || end > std::uint64_t{m.start} + m.bytes) return nullptr;
    return m.host + (linear - m.start);
  }
  const std::uint64_t base = std::uint64_t{m.first_page} << kPageShift;
  if (linear < base || end > base + (std::uint64_t{m.page_count} << kPageShift)) return nullptr;
  const std::uint64_t physical = (std::uint64_t{m.physical_page} << kPageShift) + (linear - base);
  return memory_.HostAddress(static_cast<std::uint32_t>(physical),
                             static_cast<std::uint32_t>(bytes));
}

// The caller holds the mutex, so there is one writer at a time and the version can be read
// relaxed.
void LinearSpace::RebuildWindows() {
  // A seqlock's writer: odd while the windows change.
  const std::uint32_t version = window_version_.load(std::memory_order_relaxed);
  window_version_.store(version + 1, std::memory_order_relaxed);
  // Keeps the odd version ahead of the window stores: a reader that picks up a new value also
  // finds the version changed.
  std::atomic_thread_fence(std::memory_order_release);
  std::uint32_t n = 0;
  for (const auto& [first, view] : mappings_) {
    // Views beyond the table's size get no window; Translate still finds them through the map.
    if (n == kWindows) break;
    if (view.kind != Kind::kGlobalView || view.target == nullptr) continue;
    const Mapping& m = *view.target;
    // The view's pages show the target's pages from target_page on.
    std::uint64_t begin = std::uint64_t{view.target_page} << kPageShift;
    std::uint64_t end = begin + (std::uint64_t{view.page_count} << kPageShift);
    std::uint8_t* host = nullptr;
    if (m.kind == Kind::kClient) {
      begin = std::max<std::uint64_t>(begin, m.start);
      end = std::min<std::uint64_t>(end, std::uint64_t{m.start} + m.bytes);
      if (begin >= end) continue;
      host = m.host + (begin - m.start);
    } else {
      const std::uint64_t base = std::uint64_t{m.first_page} << kPageShift;
      const std::uint64_t physical =
          (std::uint64_t{m.physical_page} << kPageShift) + (begin - base);
      host = memory_.HostAddress(static_cast<std::uint32_t>(physical),
                                 static_cast<std::uint32_t>(end - begin));
      if (host == nullptr) continue;
    }
    // In the view's own addresses.
    const std::uint64_t shift = std::uint64_t{view.target_page} << kPageShift;
    const std::uint64_t view_base = std::uint64_t{view.first_page} << kPageShift;
    Window& w = windows_[n++];
    // With 4 KB pages, a buffer starting at 0x500010, seen through a view of page 0x500 placed at
    // page 0x800, gets a window that begins at 0x800010.
    w.begin.store(static_cast<std::uint32_t>(view_base + (begin - shift)),
                  std::memory_order_relaxed);
    w.end.store(static_cast<std::uint32_t>(view_base + (end - shift)), std::memory_order_relaxed);
    w.host.store(host, std::memory_order_relaxed);
  }
  window_count_.store(n, std::memory_order_relaxed);
  window_version_.store(version + 2, std::memory_order_release);
}

// Null means only that no window gave an answer, not that the address is bad: Translate then asks
// the map.
void* LinearSpace::TranslateInWindow(std::uint32_t linear, std::size_t bytes) const {
  const std::uint32_t version = window_version_.load(std::memory_order_acquire);
  if ((version & 1) != 0) return nullptr;
  const std::uint32_t n = window_count_.load(std::memory_order_relaxed);
  std::uint8_t* found = nullptr;
  for (std::uint32_t i = 0; i < n && i < kWindows; ++i) {
    const Window& w = windows_[i];
    const std::uint32_t begin = w.begin.load(std::memory_order_relaxed);
    const std::uint32_t end = w.end.load(std::memory_order_relaxed);
    // Comparing with end - linear, after linear < end, avoids the overflow that linear + bytes
    // could have.
    if (linear >= begin && linear < end && bytes <= end - linear) {
      found = w.host.load(std::memory_order_relaxed) + (linear - begin);
      break;
    }
  }
  // Keeps the window loads ahead of the second look at the version. If that has moved, the values
  // may be a mix of two tables and are dropped.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (window_version_.load(std::memory_order_relaxed) != version) return nullptr;
  return found;
}

void* LinearSpace::Translate(std::uint32_t linear, std::size_t bytes) {
  // TranslateDirect passes the length on as 32 bits, so a longer one would be cut short.
  if (bytes > 0xFFFFFFFFu) return nullptr;
  if (void* host = TranslateInWindow(linear, bytes)) return host;
  std::lock_guard<std::mutex> lock(mutex_);
  Mapping* m = FindPage(linear >> kPageShift);
  if (!m) return nullptr;
  std::uint64_t address = linear;
  if (m->kind == Kind::kGlobalView) {
    const std::uint64_t base = std::uint64_t{m->first_page} << kPageShift;
    // Checked against the view before the address moves to the target, which may have more pages
    // than the view shows.
    if (address + bytes > base + (std::uint64_t{m->page_count} << kPageShift)) return nullptr;
    address = (std::uint64_t{m->target_page} << kPageShift) + (address - base);
    m = m->target;
    if (!m) return nullptr;
  }
  return TranslateDirect(*m, address, bytes);
}

std::uint32_t LinearSpace::LockCount(std::uint32_t linear) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t page = linear >> kPageShift;
  Mapping* m = FindPage(page);
  // A view has no counts of its own; ask with the target's address.
  if (!m || m->kind == Kind::kGlobalView) return 0;
  return m->locks[page - m->first_page];
}

std::size_t LinearSpace::mapping_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mappings_.size();
}

std::size_t LinearSpace::global_view_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(mappings_.begin(), mappings_.end(),
                    [](const auto& entry) { return entry.second.kind == Kind::kGlobalView; }));
}

}  // namespace sim
