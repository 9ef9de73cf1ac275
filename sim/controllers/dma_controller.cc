/*
 * Keeps the state of eight DMA channels and carries out a card's byte requests on them. A channel
 * starts masked and takes bytes only after SetMode and Unmask; SetAddress and SetCount load the
 * base and current registers together. DeviceToMemory then stores the byte, steps the current
 * registers and, at the terminal count, reloads them from the base ones or masks the channel.
 */
#include "sim/controllers/dma_controller.h"

namespace sim {

DmaController::DmaController(PhysicalMemory& memory) : memory_(memory) {}

void DmaController::SetMode(int channel, std::uint8_t mode) {
  if (!Valid(channel)) return;
  channels_[channel].mode = mode & 0xFC;
  channels_[channel].programmed = true;
}

void DmaController::SetAddress(int channel, std::uint32_t physical) {
  if (!Valid(channel)) return;
  Channel& c = channels_[channel];
  // Bits above 23 are dropped: 0x01123456 gives page 0x12 and address 0x3456.
  c.page = static_cast<std::uint8_t>(physical >> 16);
  c.base_address = static_cast<std::uint16_t>(physical);
  c.current_address = c.base_address;
}

void DmaController::SetCount(int channel, std::uint16_t count) {
  if (!Valid(channel)) return;
  Channel& c = channels_[channel];
  c.base_count = count;
  c.current_count = count;
  // The mask bit is left alone: a channel that masked itself at its terminal count also needs
  // Unmask.
  c.terminal_count = false;
}

void DmaController::Mask(int channel) {
  if (Valid(channel)) channels_[channel].masked = true;
}

void DmaController::Unmask(int channel) {
  if (Valid(channel)) channels_[channel].masked = false;
}

bool DmaController::IsMasked(int channel) const {
  return !Valid(channel) || channels_[channel].masked;
}

std::uint8_t DmaController::Mode(int channel) const {
  return Valid(channel) ? channels_[channel].mode : 0;
}

std::uint16_t DmaController::CurrentCount(int channel) const {
  return Valid(channel) ? channels_[channel].current_count : 0;
}

std::uint32_t DmaController::CurrentAddress(int channel) const {
  if (!Valid(channel)) return 0;
  const Channel& c = channels_[channel];
  return (std::uint32_t{c.page} << 16) | c.current_address;
}

bool DmaController::TerminalCount(int channel) const {
  return Valid(channel) && channels_[channel].terminal_count;
}

std::uint64_t DmaController::lost_bytes(int channel) const {
  return Valid(channel) ? channels_[channel].lost : 0;
}

DmaCycle DmaController::DeviceToMemory(int channel, std::uint8_t byte) {
  DmaCycle cycle;
  if (!Valid(channel)) return cycle;
  Channel& c = channels_[channel];
  const std::uint8_t transfer = c.mode & kModeTransferMask;
  if (c.masked || !c.programmed || (transfer != kModeWrite && transfer != kModeVerify)) {
    ++c.lost;
    return cycle;
  }
  // A verify cycle steps the address and the count like a write but leaves memory untouched.
  if (transfer == kModeWrite) {
    memory_.Write((std::uint32_t{c.page} << 16) | c.current_address, &byte, 1);
  }
  c.current_address += (c.mode & kModeDecrement) ? -1 : 1;  // wraps within the page
  cycle.transferred = true;
  // The test sees the count before the decrement, so a count of 2 ends on the third byte (2, 1,
  // 0).
  if (c.current_count-- == 0) {
    cycle.terminal_count = true;
    c.terminal_count = true;
    if (c.mode & kModeAutoInit) {
      c.current_address = c.base_address;
      c.current_count = c.base_count;
    } else {
      c.masked = true;
    }
  }
  return cycle;
}

}  // namespace sim
