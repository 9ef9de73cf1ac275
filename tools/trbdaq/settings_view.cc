#include "settings_view.h"

#include <cstdio>

#include "boards.h"
#include "core/settings_store.h"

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

std::string Range(float low, float high) {
  char text[48];
  std::snprintf(text, sizeof(text), "%g..%g", low, high);
  return text;
}

}  // namespace

Json SettingsView(std::uint32_t device_number, const qel::DeviceSettings& s) {
  Json view;
  const auto board = BoardById(s.board_id);
  view["device"] = device_number;
  view["board"] = board ? board->model : std::to_string(s.board_id);
  view["board_id"] = s.board_id;
  view["name"] = std::string(s.device_name, strnlen(s.device_name, sizeof(s.device_name)));
  view["base"] = Hex(s.base_address);
  view["io_ports"] = s.io_port_count;
  if (s.board_id != qel::kTrb610) view["irq"] = s.interrupt;
  if (s.board_id == qel::kTrb640) view["irq2"] = s.interrupt1;
  if (qel::IsAnalogInputBoard(s.board_id)) {
    view["dma"] = s.dma;
    view["pacer_clock_mhz"] = s.TimerClock;
    view["inputs"] = s.ChanConfig ? "8 differential" : "16 single-ended";
    view["cjc_channel"] = s.CJCChannel;
    Json expansions = Json::array();
    for (std::uint32_t ch = 0; ch < qel::ExpansionChannelCount(s); ++ch) {
      const qel::DaughterEntry& d = s.daughters[ch];
      if (d.board_type == 0) continue;
      expansions.push_back({{"channel", ch},
                            {"board", ExpansionName(d.board_type)},
                            {"inputs", d.channel_count},
                            {"gain", d.gain},
                            {"boards", d.board_count}});
    }
    view["expansion"] = expansions;
  }
  if (s.board_id == qel::kTrb640 || s.board_id == qel::kTrb630) {
    Json ports = Json::array();
    const int count = s.board_id == qel::kTrb640 ? 6 : 3;
    for (int p = 0; p < count; ++p) ports.push_back(DirectionName(s.DigPortCfg[p]));
    view["ports"] = ports;
  }
  if (s.board_id == qel::kTrb610 || s.board_id == qel::kTrb623) {
    Json outputs = Json::array();
    const int count = s.board_id == qel::kTrb610 ? 2 : 1;
    for (int ch = 0; ch < count; ++ch) {
      const qel::AoChannelSettings& a = s.ao[ch];
      outputs.push_back({{"channel", ch},
                         {"reference", a.reference ? "external" : "internal"},
                         {"volts", Range(a.voltage_low, a.voltage_high)},
                         {"milliamps", Range(a.current_low, a.current_high)}});
    }
    view["outputs"] = outputs;
    if (s.board_id == qel::kTrb610) view["sync_output"] = s.SyncAO != 0;
  }
  return view;
}

}  // namespace trbdaq
