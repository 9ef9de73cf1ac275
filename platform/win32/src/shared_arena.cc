/*
 * Hands out blocks carved from shared memfd mappings, and turns an address back into a segment
 * number and offset that mean the same to another process mapping that segment. Allocate tries the
 * existing segments in order and makes a new one when none has room; Locate and Segment then
 * describe where a block lies. One mutex guards the segment list and the heaps, which do no
 * locking themselves. Segments are appended and never removed, so number n stays at index n - 1.
 */
#include "shared_arena.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/sync/mutex_family.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace trbwin32 {
namespace {

namespace bip = boost::interprocess;
// Boost's best-fit allocator, its bookkeeping at the start of the segment
// (this file's mutex guards it).
using Heap = bip::rbtree_best_fit<bip::null_mutex_family>;

// The usual segment; larger blocks get one of their own, with room for the
// allocator's bookkeeping.
constexpr std::size_t kSegmentSize = std::size_t{8} << 20;
constexpr std::size_t kBookkeeping = std::size_t{64} << 10;
constexpr std::uint64_t kLargestSegment = std::uint64_t{1} << 30;
constexpr std::size_t kMostSegments = 256;

struct ArenaSegment {
  std::uint32_t id = 0;
  int fd = -1;
  char* base = nullptr;
  std::size_t size = 0;
  Heap* heap = nullptr;
};

// A sealed memfd of `size` bytes, mapped; null base on failure.
ArenaSegment MakeSegment(std::uint32_t id, std::size_t size) {
  ArenaSegment segment;
  const int fd = memfd_create("trb-arena", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return segment;
  // The size must be set before the seals, since F_SEAL_GROW would refuse it afterwards.
  // F_SEAL_SEAL then fixes the set of seals.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return segment;
  }
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    return segment;
  }
  // The heap object itself lives at the start of the mapping, so its bookkeeping takes part of
  // `size` and blocks begin after it.
  segment.heap = new (base) Heap(size, 0);
  segment.id = id;
  segment.fd = fd;
  segment.base = static_cast<char*>(base);
  segment.size = size;
  return segment;
}

}  // namespace

struct SharedArena::Impl {
  std::mutex mutex;
  std::vector<ArenaSegment> segments;

  // The pointer leads into the vector, which moves its elements when it grows, so it is good only
  // while the mutex is held.
  ArenaSegment* Containing(const void* data) {
    const char* p = static_cast<const char*>(data);
    for (ArenaSegment& s : segments) {
      if (p >= s.base && p < s.base + s.size) return &s;
    }
    return nullptr;
  }
};

SharedArena& SharedArena::Get() {
  static SharedArena* arena = new SharedArena;  // lives as long as its mappings
  return *arena;
}

SharedArena::Impl& SharedArena::impl() {
  static Impl* state = new Impl;
  return *state;
}

void* SharedArena::Allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  // The largest request plus its bookkeeping comes to exactly 1 GiB. Checking first also keeps the
  // sum below from overflowing.
  if (bytes > kLargestSegment - kBookkeeping) return nullptr;
  Impl& state = impl();
  std::lock_guard lock(state.mutex);
  for (ArenaSegment& s : state.segments) {
    if (void* block = s.heap->allocate_aligned(bytes, 16)) return block;
  }
  if (state.segments.size() >= kMostSegments) return nullptr;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 10,000,000 bytes become 10,065,536 with the bookkeeping and 10,067,968
  // when rounded up to 2458 pages; 100 bytes get the usual 8 MiB.
  std::size_t size = bytes + kBookkeeping;
  size = (size + page - 1) / page * page;
  if (size < kSegmentSize) size = kSegmentSize;
  ArenaSegment segment = MakeSegment(static_cast<std::uint32_t>(state.segments.size() + 1), size);
  if (segment.base == nullptr) return nullptr;
  void* block = segment.heap->allocate_aligned(bytes, 16);
  state.segments.push_back(segment);
  return block;
}

void SharedArena::Free(void* block) {
  if (block == nullptr) return;
  Impl& state = impl();
  std::lock_guard lock(state.mutex);
  if (ArenaSegment* s = state.Containing(block)) s->heap->deallocate(block);
}

std::optional<ArenaLocation> SharedArena::Locate(const void* data, std::size_t bytes) {
  if (data == nullptr) return std::nullopt;
  Impl& state = impl();
  std::lock_guard lock(state.mutex);
  ArenaSegment* s = state.Containing(data);
  if (s == nullptr) return std::nullopt;
  const std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(data) - s->base);
  // Subtracting cannot wrap, as Containing guarantees offset < size, whereas offset + bytes could.
  // At offset 8,388,600 of an 8 MiB segment, 8 bytes fit and 9 do not.
  if (bytes > s->size - offset) return std::nullopt;
  return ArenaLocation{s->id, offset};
}

bool SharedArena::Segment(std::uint32_t segment, int* fd, std::uint64_t* size) {
  Impl& state = impl();
  std::lock_guard lock(state.mutex);
  // On success the caller gets the arena's own descriptor, not a duplicate, and so must not close
  // it.
  if (segment == 0 || segment > state.segments.size()) return false;
  const ArenaSegment& s = state.segments[segment - 1];
  *fd = s.fd;
  *size = s.size;
  return true;
}

}  // namespace trbwin32
