// The shared arena: memory segments the process can hand to the machine
// service, so that what the service's kernel devices write into a caller's
// buffer (an interrupt acquisition's samples, a transfer's copy) lands in
// the caller's own pages.
//
// A segment is a memfd, mapped here, sealed against shrinking and growing
// (so a service that maps it can never fault on a page the client took
// away), and handed to the service by its file descriptor. Blocks are
// carved out of segments by Boost.Interprocess's best-fit allocator; a block
// too large for the usual segment gets a segment of its own. Segments stay
// mapped for the life of the process (their pages are only touched when
// used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace trbwin32 {

struct ArenaLocation {
  std::uint32_t segment;
  std::uint64_t offset;
};

class SharedArena {
 public:
  // The process's arena.
  static SharedArena& Get();

  // A block of `bytes` (at least 1), 16-byte aligned; null when the system
  // has no memfd or no memory is left.
  void* Allocate(std::size_t bytes);
  // Gives back a block from Allocate.
  void Free(void* block);
  // Where [data, data + bytes) lies, when it lies entirely within one
  // segment.
  std::optional<ArenaLocation> Locate(const void* data, std::size_t bytes);
  // The memfd and size of segment `segment` (for handing it over); false for
  // an unknown number. Segment numbers start at 1.
  bool Segment(std::uint32_t segment, int* fd, std::uint64_t* size);

 private:
  SharedArena() = default;
  struct Impl;
  Impl& impl();
};

}  // namespace trbwin32
