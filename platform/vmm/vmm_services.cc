/*
 * Carries out port I/O, global events and page memory for ring-0 code on the simulated machine.
 * The event and page services build a Locked object, which finds the installed platform and holds
 * the machine lock until they return, then work on the shared Platform::State. Page blocks come
 * from physical memory first and are then mapped into the linear arena; the blocks map ties both
 * to one handle so that _PageFree can undo them.
 */
#include "platform/vmm/vmm_services.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "platform/vmm/platform_state.h"

namespace vmm {

namespace {

// The installed platform's state with the machine lock held, or nothing.
class Locked {
 public:
  // The lock is taken only when a platform exists. Test the object before using -> or platform(),
  // which dereference the pointer unchecked.
  Locked() : platform_(Platform::Current()) {
    if (platform_) lock_.emplace(platform_->machine());
  }
  explicit operator bool() const { return platform_ != nullptr; }
  Platform::State* operator->() { return &platform_->state(); }
  Platform& platform() { return *platform_; }

 private:
  Platform* platform_;
  std::optional<MachineLock> lock_;
};

}  // namespace

VMHANDLE Get_Sys_VM_Handle() { return kSysVmHandle; }

std::uint32_t Simulate_VM_IO(std::uint32_t io_type, std::uint32_t port, std::uint32_t value) {
  // The bus takes the machine lock for the access itself.
  Platform* platform = Platform::Current();
  // Without a platform an input reads as all ones in its width, as from a bus nobody drives;
  // outputs and other types give 0.
  if (!platform) return io_type == kByteInput ? 0xFF : io_type == kWordInput ? 0xFFFF : 0;
  sim::IoBus& bus = platform->bus();
  const auto port16 = static_cast<std::uint16_t>(port);
  switch (io_type) {
    case kByteInput:
      return bus.InByte(port16);
    case kByteOutput:
      bus.OutByte(port16, static_cast<std::uint8_t>(value));
      return 0;
    case kWordInput:
      return bus.InWord(port16);
    case kWordOutput:
      bus.OutWord(port16, static_cast<std::uint16_t>(value));
      return 0;
    default:
      return 0;
  }
}

EVENTHANDLE Schedule_Global_Event(GlobalEventProc proc, void* reference_data) {
  Locked p;
  if (!p || !proc) return 0;
  const EVENTHANDLE handle = p->next_event_handle;
  p->next_event_handle += 0x10;
  // Handles step by 0x10; after 0xFFFFFFF0 the counter wraps to 0, which means failure to callers,
  // so it restarts at 0x10.
  if (p->next_event_handle == 0) p->next_event_handle = 0x10;
  p->global_events.push_back({handle, proc, reference_data});
  // One pending flush is enough for events queued together: a non-zero flush_event shows that it
  // is already armed.
  if (p->ring0_depth == 0 && p->flush_event == 0) {
    // Nobody in ring 0 will run it on the way out: the machine's next event
    // does.
    Platform::State* state = &p.platform().state();
    p->flush_event = p.platform().machine().clock().ScheduleIn(0, [state] {
      // Cleared first, so that a later call can arm a new flush. The enter and leave pair then
      // runs the queue as a real ring-0 exit would.
      state->flush_event = 0;
      state->EnterRing0();
      state->LeaveRing0();
    });
  }
  return handle;
}

MEMHANDLE _PageAllocate(std::uint32_t page_count, std::uint32_t page_type, VMHANDLE /*vm*/,
                        std::uint32_t align_mask, std::uint32_t min_physical_page,
                        std::uint32_t max_physical_page, std::uint32_t* physical_address,
                        std::uint32_t flags, std::uint32_t* linear_address) {
  // Cleared before any check, so every failing return leaves 0 in both outputs.
  if (physical_address) *physical_address = 0;
  if (linear_address) *linear_address = 0;
  Locked p;
  if (!p || page_type != kPgSys || page_count == 0) return 0;
  sim::Motherboard& board = p->board;
  std::optional<std::uint32_t> first;
  if (flags & kPageUseAlign) {
    // An align_mask of 0x0F, for example, asks for a first page number that is a multiple of 16.
    first =
        board.memory().AllocatePages(page_count, align_mask, min_physical_page, max_physical_page);
  } else {
    first = board.memory().AllocatePages(page_count, 0, 0, 0xFFFFFFFFu);
  }
  if (!first) return 0;
  const std::uint32_t linear = board.linear().MapSystem(*first, page_count);
  if (linear == 0) {
    // Mapping failed, so the physical pages must go back here: no handle exists yet through which
    // they could be freed.
    board.memory().FreePages(*first, page_count);
    return 0;
  }
  const std::uint32_t physical = *first << sim::PhysicalMemory::kPageShift;
  if (flags & kPageZeroInit) {
    std::memset(board.memory().HostAddress(physical, page_count * sim::PhysicalMemory::kPageSize),
                0, std::size_t{page_count} * sim::PhysicalMemory::kPageSize);
  }
  const MEMHANDLE handle = p->next_memory_handle;
  p->next_memory_handle += 0x10;
  p->blocks[handle] = {*first, page_count, linear};
  if (physical_address) *physical_address = physical;
  if (linear_address) *linear_address = linear;
  return handle;
}

std::uint32_t _PageFree(MEMHANDLE handle, std::uint32_t /*flags*/) {
  Locked p;
  if (!p) return 0;
  auto it = p->blocks.find(handle);
  if (it == p->blocks.end()) return 0;
  const Platform::State::Block block = it->second;
  p->blocks.erase(it);
  // Unmap before freeing, so that no mapping still refers to pages another allocation may receive.
  p->board.linear().UnmapSystem(block.linear);
  p->board.memory().FreePages(block.first_physical_page, block.page_count);
  return 1;
}

std::uint32_t _LinPageLock(std::uint32_t home_page, std::uint32_t page_count, std::uint32_t flags) {
  Locked p;
  if (!p) return 0;
  return p->board.linear().LockPages(home_page, page_count, (flags & kPageMapGlobal) != 0);
}

std::uint32_t _LinPageUnLock(std::uint32_t home_page, std::uint32_t page_count,
                             std::uint32_t flags) {
  Locked p;
  if (!p) return 0;
  return p->board.linear().UnlockPages(home_page, page_count, (flags & kPageMapGlobal) != 0) ? 1
                                                                                             : 0;
}

void* LinearToHost(std::uint32_t linear, std::uint32_t bytes) {
  Platform* platform = Platform::Current();
  if (!platform) return nullptr;
  return platform->linear().Translate(linear, bytes);
}

}  // namespace vmm
