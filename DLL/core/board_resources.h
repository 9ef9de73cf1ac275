// What each card occupies and accepts: its port span, the base addresses
// its jumpers offer, the interrupt levels and DMA channels the card and the
// kernel driver take, and the configuration its settings dialog starts
// from. One row per card; the settings interface checks configurations
// against these rows before storing them.
#pragma once

#include <cstdint>

#include "core/device_settings.h"
#include "qeltrbs.h"

namespace qel {

// A value a card keeps in its device key. Every card also keeps its board ID
// (read first, written with the names, base address, port count and
// conflicts flag before the card's own values).
enum class StoredValue : std::uint8_t {
  kEnd,  // ends a list
  kAllowConflicts,
  kBaseAddress,
  kIoPortCount,
  kDeviceName,
  kDriverName,
  kKernelKey,
  kInterrupt,
  kInterrupt1,
  kDma,
  kTimerClock,
  kCjcChannel,
  kChanConfig,
  kNumExpChan,
  kAoSettings,        // "AoSettings": both outputs' block
  kOutputRangeText,   // "AOSettings 0": the first output's range as columns
  kSyncAO,            // "SyncAO"
  kDigPortCfg,        // "DigPortCfg": dig_port_cfg_bytes of direction codes
  kExpansionEntries,  // "Daughter i"; written with "NumExpChan" after them
};

// How a card's settings sit in its device key.
struct StoredLayout {
  // Read in this order; the first one missing fails the read with
  // missing_value_result (an absent expansion entry is no board, not a
  // failure).
  StoredValue read[16];
  // Written in this order after the values every card has.
  StoredValue write[8];
  std::uint8_t dig_port_cfg_bytes;
  // The stored channel count of a KSB-520 or KSB-510 entry is the
  // configured one (else the board's own, 8).
  bool keeps_expansion_channel_counts;
  std::uint32_t missing_value_result;
};

struct BoardResources {
  std::uint32_t board_id;
  const char* model;  // "TRB-621"
  const char* kind;   // "analog input card"
  std::uint16_t port_span;
  std::uint16_t base_first;
  std::uint16_t base_last;
  std::uint16_t base_step;
  std::uint32_t interrupts;    // bit n: IRQ n; bit 0: none (stored as 0); 0: not stored
  std::uint32_t interrupts1;   // the same for "Interrupt1"
  std::uint32_t dma_channels;  // bit n: DMA channel n; 0: not stored
  // The dialog's defaults for what the fields above do not give.
  std::uint32_t default_allow_conflicts;
  std::uint32_t default_interrupt;
  std::uint32_t default_interrupt1;
  std::uint32_t default_io_port_count;
  StoredLayout stored;
};

// The row of `board_id`; null for a board outside the catalogue.
const BoardResources* FindBoardResources(std::uint32_t board_id);
// The rows in catalogue order; `count` gets their number.
const BoardResources* AllBoardResources(std::uint32_t* count);

// "TRB-621"; "card" for a board outside the catalogue.
const char* BoardModelText(std::uint32_t board_id);

// The configuration the card's settings dialog starts from when nothing is
// stored; false for a board outside the catalogue.
bool DefaultBoardSettings(std::uint32_t board_id, DeviceSettings* settings);

}  // namespace qel
