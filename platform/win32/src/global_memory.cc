// Global memory blocks. Handles are small numbers (they are kept in 32-bit
// record fields), so a block is always reached through the table, fixed or
// movable; blocks never actually move.
//
// While the process reaches its kernel devices through the machine service
// (no in-process device provider installed), blocks come from the shared
// arena, so that the service's kernel devices write into them directly (an
// interrupt acquisition into the caller's locked buffer). Otherwise, or when
// the arena has no room, they come from the heap.
#include <cstdlib>
#include <cstring>
#include <map>

#include "kernel_objects.h"
#include "service_client_internal.h"
#include "shared_arena.h"

namespace trbwin32 {
namespace {

// Fill of blocks allocated without GMEM_ZEROINIT, so code that forgets the
// flag and relies on zeroes shows up in tests instead of working by luck.
constexpr unsigned char kUninitialisedFill = 0xCD;
// No single block above this (a 32-bit process could not have it either).
constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;
// The lock count saturates here, as the system's does.
constexpr unsigned kMaxLockCount = 0xFF;

struct Block {
  void* data = nullptr;
  SIZE_T size = 0;
  UINT flags = 0;
  unsigned lock_count = 0;
  bool shared = false;  // from the shared arena
};

struct MemoryState {
  std::map<std::uint32_t, Block> blocks;
  std::map<std::uintptr_t, std::uint32_t> by_address;
};

MemoryState& Memory() {
  static MemoryState* state = new MemoryState;  // guarded by KernelLock()
  return *state;
}

Block* FindLocked(HGLOBAL mem) {
  std::uint32_t value = HandleValue(mem);
  auto& blocks = Memory().blocks;
  auto it = value == 0 ? blocks.end() : blocks.find(value);
  return it == blocks.end() ? nullptr : &it->second;
}

bool Movable(const Block& block) { return (block.flags & GMEM_MOVEABLE) != 0; }

void Release(void* data, bool shared) {
  if (shared) {
    SharedArena::Get().Free(data);
  } else {
    std::free(data);
  }
}

}  // namespace

std::size_t GlobalBlockCountLocked() { return Memory().blocks.size(); }

}  // namespace trbwin32

using trbwin32::Block;
using trbwin32::DevicesAreRemote;
using trbwin32::FindLocked;
using trbwin32::Guarded;
using trbwin32::HandleValue;
using trbwin32::KernelLock;
using trbwin32::kLargestBlock;
using trbwin32::kMaxLockCount;
using trbwin32::kUninitialisedFill;
using trbwin32::MakeHandle;
using trbwin32::Memory;
using trbwin32::NewHandleValue;
using trbwin32::Release;
using trbwin32::SharedArena;

extern "C" {

WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > kLargestBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // One byte at least, so that every block has its own address.
  void* data = nullptr;
  bool shared = false;
  if (DevicesAreRemote()) {
    data = SharedArena::Get().Allocate(bytes == 0 ? 1 : bytes);
    shared = data != nullptr;
  }
  if (data == nullptr) data = std::malloc(bytes == 0 ? 1 : bytes);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(data, (flags & GMEM_ZEROINIT) != 0 ? 0 : kUninitialisedFill, bytes == 0 ? 1 : bytes);
  HGLOBAL handle = Guarded<HGLOBAL>(nullptr, [&] {
    std::lock_guard lock(KernelLock());
    auto& memory = Memory();
    std::uint32_t value =
        NewHandleValue([&](std::uint32_t v) { return memory.blocks.count(v) != 0; });
    memory.blocks.emplace(value, Block{data, bytes, flags, 0, shared});
    memory.by_address.emplace(reinterpret_cast<std::uintptr_t>(data), value);
    return MakeHandle(value);
  });
  if (handle == nullptr) Release(data, shared);
  return handle;
}

WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  std::lock_guard lock(KernelLock());
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (Movable(*block) && block->lock_count < kMaxLockCount) ++block->lock_count;
  return block->data;
}

WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  std::lock_guard lock(KernelLock());
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!Movable(*block)) return TRUE;  // fixed blocks have no lock count
  if (block->lock_count == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->lock_count == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  void* data = nullptr;
  bool shared = false;
  {
    std::lock_guard lock(KernelLock());
    Block* block = FindLocked(mem);
    if (block == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return mem;
    }
    data = block->data;
    shared = block->shared;
    Memory().by_address.erase(reinterpret_cast<std::uintptr_t>(data));
    Memory().blocks.erase(HandleValue(mem));
  }
  Release(data, shared);
  return nullptr;
}

WIN32_API SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  std::lock_guard lock(KernelLock());
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

WIN32_API UINT WINAPI GlobalFlags(HGLOBAL mem) {
  std::lock_guard lock(KernelLock());
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  return block->lock_count & GMEM_LOCKCOUNT;
}

WIN32_API HGLOBAL WINAPI GlobalHandle(LPCVOID address) {
  std::lock_guard lock(KernelLock());
  auto& by_address = Memory().by_address;
  auto it = by_address.find(reinterpret_cast<std::uintptr_t>(address));
  if (address == nullptr || it == by_address.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return MakeHandle(it->second);
}

}  // extern "C"
