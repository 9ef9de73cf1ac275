// The configuration record of one card, as the configuration store keeps it
// in the registry and as every DeviceRecord carries a copy of it.
#pragma once

#include <cstdint>

#include "qeltrbs.h"

namespace qel {

// One expansion board on an A/D channel.
struct DaughterEntry {
  std::uint32_t board_type;     // 0 none, 256 KSB-550/551, 257 KSB-520, 258 KSB-530,
                                // 259 KSB-560, 260 KSB-510, 261 KSB-540
  std::uint16_t channel_count;  // inputs of the expansion board
  std::uint16_t unused1;
  float gain;                 // gain of the expansion board
  std::uint16_t board_count;  // cascaded KSB-540 boards (type 261)
  std::uint16_t unused2;

  bool operator==(const DaughterEntry&) const = default;
};
static_assert(sizeof(DaughterEntry) == 16);

// Expansion board types.
inline constexpr std::uint32_t kKsbNone = 0;
inline constexpr std::uint32_t kKsb550 = 256;
inline constexpr std::uint32_t kKsb520 = 257;
inline constexpr std::uint32_t kKsb530 = 258;
inline constexpr std::uint32_t kKsb560 = 259;
inline constexpr std::uint32_t kKsb510 = 260;
inline constexpr std::uint32_t kKsb540 = 261;

// One analog output channel's range block.
struct AoChannelSettings {
  std::uint16_t reference;  // 0 internal reference, non-zero external
  std::uint16_t unused;
  float voltage_high;
  float voltage_low;
  float current_high;  // mA
  float current_low;   // mA

  bool operator==(const AoChannelSettings&) const = default;
};
static_assert(sizeof(AoChannelSettings) == 20);

inline constexpr int kMaxDigitalPorts = 6;
inline constexpr int kMaxAdChannels = 16;
inline constexpr int kAoChannels = 2;

struct DeviceSettings {
  std::uint32_t allow_conflicts;               // "AllowConflicts"
  std::uint32_t base_address;                  // "BaseAddress"
  std::uint32_t board_id;                      // "BoardID"
  std::uint16_t DigPortCfg[kMaxDigitalPorts];  // "DigPortCfg": direction code per port
  std::uint32_t interrupt;                     // "Interrupt"
  std::uint32_t interrupt1;                    // "Interrupt1" (TRB-640)
  std::uint32_t dma;                           // "DMA"
  std::uint32_t io_port_count;                 // "IoPortCount"
  char device_name[40];                        // "DeviceName"
  char driver_name[20];                        // "DriverName"
  char kernel_key[10];                         // "KernelKey"
  std::uint32_t ChanConfig;                    // 0: 16 single-ended, else 8 differential
  std::uint32_t CJCChannel;                    // A/D channel of the cold-junction sensor
  std::uint32_t TimerClock;                    // pacer clock in MHz, 1 or 10
  std::uint32_t reserved;                      // never stored
  std::uint32_t NumExpChan;                    // configured expansion entries
  DaughterEntry daughters[kMaxAdChannels];     // "Daughter 0".."Daughter 15"
  AoChannelSettings ao[kAoChannels];           // "AoSettings"
  std::uint32_t SyncAO;                        // "SyncAO" (TRB-610)

  // Member by member: the record has padding, which a byte comparison would
  // compare too.
  bool operator==(const DeviceSettings&) const = default;
};

// The four analog input cards.
inline bool IsAnalogInputBoard(std::uint32_t board_id) {
  return board_id == kBoardTrb620 || board_id == kBoardTrb621 || board_id == kBoardTrb622 ||
         board_id == kBoardTrb623;
}

}  // namespace qel
