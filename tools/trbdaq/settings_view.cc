/*
 * Turns a device's stored settings into a Json record for display. SettingsView writes the fields
 * common to all boards first, then adds others only where the board's catalogue row or its id
 * calls for them. A missing key thus means that the setting does not apply to the board, not that
 * it is zero.
 */
#include "settings_view.h"

#include <cstdio>
#include <cstring>

#include "boards.h"

namespace trbdaq {

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", value);
  return text;
}

const char* DirectionName(std::uint16_t code) {
  switch (code) {
    case 0:
      return "in";
    case 1:
      return "out";
    case 3:
      return "split-3";
    case 4:
      return "split-4";
    default:
      return "?";
  }
}

// Six significant digits without trailing zeros: 0 and 10 give "0..10".
std::string Range(float low, float high) {
  char text[48];
  std::snprintf(text, sizeof(text), "%g..%g", static_cast<double>(low), static_cast<double>(high));
  return text;
}

}  // namespace

Json SettingsView(std::uint32_t device_number, const QelDeviceSettings& s) {
  Json view;
  // Empty for an id the catalogue does not hold; each use below tests it first, and the keys that
  // depend on the row are then left out.
  const auto board = BoardById(s.board_id);
  view["device"] = device_number;
  view["board"] = BoardModel(s.board_id);
  view["board_id"] = s.board_id;
  // The length is bounded by the array, so a name that fills it without a closing NUL is not read
  // past its end.
  view["name"] = std::string(s.device_name, strnlen(s.device_name, sizeof(s.device_name)));
  view["base"] = Hex(s.base_address);
  view["io_ports"] = s.io_port_count;
  // What the card stores, as its catalogue row says.
  if (board && board->interrupts != 0) view["irq"] = s.interrupt;
  if (board && board->interrupts1 != 0) view["irq2"] = s.interrupt1;
  // DMA channels stand here for the whole analog input group: clock, input mode, CJC and
  // expansions appear together or not at all.
  if (board && board->dma_channels != 0) {
    view["dma"] = s.dma;
    view["pacer_clock_mhz"] = s.timer_clock;
    view["inputs"] = s.chan_config ? "differential" : "single-ended";
    view["cjc_channel"] = s.cjc_channel == QEL_NO_CJC_CHANNEL ? Json("none") : Json(s.cjc_channel);
    Json expansions = Json::array();
    // The store keeps entries of the configured inputs only.
    for (std::uint32_t ch = 0; ch < QEL_MAX_AD_CHANNELS; ++ch) {
      const QelExpansionEntry& d = s.expansion[ch];
      // Unused inputs are skipped, so an entry's place in the list is not its input number;
      // "channel" carries that.
      if (d.board_type == 0) continue;
      expansions.push_back({{"channel", ch},
                            {"board", ExpansionModel(d.board_type)},
                            {"inputs", d.channel_count},
                            {"gain", d.gain},
                            {"boards", d.board_count}});
    }
    view["expansion"] = expansions;
  }
  if (s.board_id == kBoardTrb640 || s.board_id == kBoardTrb630) {
    Json ports = Json::array();
    const int count = s.board_id == kBoardTrb640 ? 6 : 3;
    // The list is in port order; a code without a name, such as 2, shows as "?".
    for (int p = 0; p < count; ++p) ports.push_back(DirectionName(s.port_directions[p]));
    view["ports"] = ports;
  }
  if (s.board_id == kBoardTrb610 || s.board_id == kBoardTrb623) {
    Json outputs = Json::array();
    const int count = s.board_id == kBoardTrb610 ? 2 : 1;
    for (int ch = 0; ch < count; ++ch) {
      const QelOutputRange& a = s.outputs[ch];
      outputs.push_back({{"channel", ch},
                         {"reference", a.reference ? "external" : "internal"},
                         {"volts", Range(a.voltage_low, a.voltage_high)},
                         {"milliamps", Range(a.current_low, a.current_high)}});
    }
    view["outputs"] = outputs;
    if (s.board_id == kBoardTrb610) view["sync_output"] = s.sync_ao != 0;
  }
  return view;
}

}  // namespace trbdaq
