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
