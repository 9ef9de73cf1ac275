// The virtual machine manager's services that the 9x driver calls, under
// their VMM names, over the simulated machine (see platform.h for how a
// Platform is set up). Each service may be called from a request (client
// thread) or from an interrupt handler or global event (machine thread); each
// takes the machine lock itself. Without an installed Platform every service
// fails as documented (0 results, nothing done).
#pragma once

#include <cstdint>

#include "platform/vmm/vmm_types.h"

namespace vmm {

// --- Virtual machines ----------------------------------------------------------
VMHANDLE Get_Sys_VM_Handle();

// --- Port I/O --------------------------------------------------------------------
// I/O types of Simulate_VM_IO.
inline constexpr std::uint32_t kByteInput = 0x00;
inline constexpr std::uint32_t kByteOutput = 0x04;
inline constexpr std::uint32_t kWordInput = 0x08;
inline constexpr std::uint32_t kWordOutput = 0x0C;

// One access to `port` (low 16 bits) on the machine's I/O bus. Inputs return
// the value read (a byte or a word); outputs write the low 8 or 16 bits of
// `value` and return 0. Other types do nothing and return 0. Costs one bus
// access of virtual time.
std::uint32_t Simulate_VM_IO(std::uint32_t io_type, std::uint32_t port, std::uint32_t value);

// --- Global events -----------------------------------------------------------------
using GlobalEventProc = void (*)(VMHANDLE vm, void* reference_data);

// Schedules `proc(vm, reference_data)` to run once, outside the interrupt:
// when the processor leaves ring 0 (the end of the interrupt or request in
// which it was scheduled), before virtual time moves on. Scheduled elsewhere
// (no interrupt or request running) it runs at the machine's next event.
// Each call runs the routine once. Returns the event's handle, 0 when no
// Platform is installed or `proc` is null.
EVENTHANDLE Schedule_Global_Event(GlobalEventProc proc, void* reference_data);

// --- Pages -------------------------------------------------------------------------
// Page types.
inline constexpr std::uint32_t kPgSys = 1;  // system-wide pages
// _PageAllocate flags.
inline constexpr std::uint32_t kPageZeroInit = 0x01;
inline constexpr std::uint32_t kPageUseAlign = 0x02;
inline constexpr std::uint32_t kPageContig = 0x04;
inline constexpr std::uint32_t kPageFixed = 0x08;
// _LinPageLock and _LinPageUnLock flag: a global (ring-0) mapping.
inline constexpr std::uint32_t kPageMapGlobal = 0x40000000;

// Allocates `page_count` pages of type kPgSys (other types fail), physically
// contiguous, mapped in the system arena. With kPageUseAlign the first
// physical page number has no bit of `align_mask` set, every page number lies
// in [min_physical_page, max_physical_page] (bounded by the memory's size),
// and the physical address is stored in *physical_address (when not null).
// kPageZeroInit fills the block with zeros; otherwise it holds what the pages
// last held. `vm` is not used (system pages). On success returns the block's
// memory handle and stores its linear address in *linear_address; on failure
// returns 0 and stores 0 in both outputs.
MEMHANDLE _PageAllocate(std::uint32_t page_count, std::uint32_t page_type, VMHANDLE vm,
                        std::uint32_t align_mask, std::uint32_t min_physical_page,
                        std::uint32_t max_physical_page, std::uint32_t* physical_address,
                        std::uint32_t flags, std::uint32_t* linear_address);
// Frees a block given its memory handle. Non-zero on success; 0 for a handle
// that names no live block (nothing is freed).
std::uint32_t _PageFree(MEMHANDLE handle, std::uint32_t flags);

// Locks `page_count` linear pages from page number `home_page`. With
// kPageMapGlobal returns the address of a new global mapping of them, usable at
// interrupt time; without, their own address. 0 when any page is unmapped.
std::uint32_t _LinPageLock(std::uint32_t home_page, std::uint32_t page_count, std::uint32_t flags);
// Undoes one _LinPageLock. With kPageMapGlobal, `home_page` is the global
// mapping's first page and the mapping goes away. Non-zero on success, 0 when
// no such lock is held.
std::uint32_t _LinPageUnLock(std::uint32_t home_page, std::uint32_t page_count,
                             std::uint32_t flags);

// How ring-0 code reaches memory through a linear address here: the host
// address of [linear, linear + bytes) when the whole range is mapped, else
// null (where the real machine would fault). Not a VMM service: the stand-in
// for dereferencing a flat pointer.
void* LinearToHost(std::uint32_t linear, std::uint32_t bytes);

}  // namespace vmm
