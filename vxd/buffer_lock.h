// Locking the client's buffer so that interrupt handlers can write it.
#pragma once

#include <cstdint>

namespace qeltrbs {

// Locks the pages from address ÷ 4096 to (address + length) ÷ 4096 inclusive
// with a global (ring-0) mapping, and returns the ring-0 address of `address`
// in it; 0 when the pages cannot be locked.
std::uint32_t LockCallerBuffer(std::uint32_t address, std::uint32_t length);

// Unlocks the page span LockCallerBuffer locked, given the ring-0 address it
// returned and the same length.
void UnlockCallerBuffer(std::uint32_t ring0_address, std::uint32_t length);

}  // namespace qeltrbs
