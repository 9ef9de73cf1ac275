// An 8237-style DMA controller pair as on a PC/AT, as the cards and the VDMAD
// see it: eight channels, each with a base and current address (16 bits plus
// its page register), a base and current count, a mode byte and a mask bit.
//
// A transfer moves (count + 1) bytes: each byte a card requests goes to the
// current address (device to memory, the "write" transfer type), the address
// steps up or down within its 64 KB page (the page register does not carry),
// and the count steps down. The byte that takes the count from 0 to 0xFFFF is
// the terminal count: the channel's status bit is set, and the channel either
// reloads its base address and count (auto-initialisation) or masks itself.
// After a terminal count without auto-initialisation the current count reads
// 0xFFFF until the channel is programmed again.
//
// Simplifications: every channel moves bytes (channels 5 to 7 of a real AT
// move 16-bit words; no card here uses them), channel 4 is an ordinary
// channel rather than the cascade, and only single device-to-memory cycles
// are modelled (the transfer mode bits are kept but demand and block modes act
// like single mode). The port registers are not decoded: the platform's VDMAD
// programs the channels through this interface.
//
// Every method is called with the machine lock held.
#pragma once

#include <array>
#include <cstdint>

#include "sim/controllers/physical_memory.h"
#include "sim/machine.h"

namespace sim {

class DmaController : public DmaRequests {
 public:
  static constexpr int kChannels = 8;

  // Mode byte fields (the low two bits, the channel number, are not kept).
  static constexpr std::uint8_t kModeTransferMask = 0x0C;
  static constexpr std::uint8_t kModeVerify = 0x00;
  static constexpr std::uint8_t kModeWrite = 0x04;  // device to memory
  static constexpr std::uint8_t kModeRead = 0x08;   // memory to device
  static constexpr std::uint8_t kModeAutoInit = 0x10;
  static constexpr std::uint8_t kModeDecrement = 0x20;
  static constexpr std::uint8_t kModeSelectMask = 0xC0;  // demand, single, block, cascade
  static constexpr std::uint8_t kModeSingle = 0x40;

  explicit DmaController(PhysicalMemory& memory);

  // Programming. Out-of-range channels are ignored (reads give 0, masked).
  void SetMode(int channel, std::uint8_t mode);
  // Physical address: bits 23-16 go to the page register, bits 15-0 to the
  // base and current address.
  void SetAddress(int channel, std::uint32_t physical);
  // Base and current count: the channel moves count + 1 bytes.
  void SetCount(int channel, std::uint16_t count);
  void Mask(int channel);
  void Unmask(int channel);

  bool IsMasked(int channel) const;
  std::uint8_t Mode(int channel) const;
  std::uint16_t CurrentCount(int channel) const;
  std::uint32_t CurrentAddress(int channel) const;  // with the page
  // The channel's terminal-count status bit; programming the count clears it.
  bool TerminalCount(int channel) const;
  // Bytes a card offered while the channel could not take them.
  std::uint64_t lost_bytes(int channel) const;

  // DmaRequests: one byte from a card on `channel`.
  DmaCycle DeviceToMemory(int channel, std::uint8_t byte) override;

 private:
  struct Channel {
    std::uint8_t mode = 0;
    std::uint8_t page = 0;
    std::uint16_t base_address = 0;
    std::uint16_t current_address = 0;
    std::uint16_t base_count = 0;
    std::uint16_t current_count = 0;
    bool masked = true;
    bool programmed = false;
    bool terminal_count = false;
    std::uint64_t lost = 0;
  };
  static bool Valid(int channel) { return channel >= 0 && channel < kChannels; }

  PhysicalMemory& memory_;
  std::array<Channel, kChannels> channels_{};
};

}  // namespace sim
