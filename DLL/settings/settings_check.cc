/*
 * Tests one device's stored settings against the catalogue row of its board and stops at the first
 * value refused. CheckDeviceSettings looks up the row and hands it to the stage functions, which
 * return 0 to go on or the code from RefuseDevice, passed up unchanged. The small text helpers
 * turn the row's bit masks and numbers into the choices quoted in a refusal. The last stage
 * compares port ranges with the devices that ConfiguredDeviceNumbers finds in the registry,
 * loading each one through the global CurrentDeviceNumber.
 */
#include "settings/settings_check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analog/ao_ranges.h"
#include "core/board_catalogue.h"
#include "core/board_resources.h"
#include "core/expansion_gains.h"
#include "core/refusal.h"
#include "core/settings_store.h"
#include "dio/dio_port_map.h"

namespace qel {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", value);
  return text;
}

// %g drops trailing zeros, so 10.0f prints as "10" and 0.5f as "0.5".
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

// "2-7", "5, 9-12 or 15", "1 or 3" from the set bits 1-31 of `mask`.
std::string Levels(std::uint32_t mask) {
  // Bit 0 is left out because it stands for "none", which InterruptChoices words separately.
  std::vector<std::string> runs;
  for (int n = 1; n < 32; ++n) {
    if ((mask >> n & 1u) == 0) continue;
    int last = n;
    while (last + 1 < 32 && (mask >> (last + 1) & 1u) != 0) ++last;
    // Only three or more neighbours become a dash range. Bits 5 and 6 give two entries, "5 or 6",
    // the second pushed by the next statement.
    runs.push_back(last > n + 1 ? std::to_string(n) + "-" + std::to_string(last)
                                : std::to_string(n));
    if (last == n + 1) runs.push_back(std::to_string(last));
    // Resumes after the run: the loop's ++n steps to last + 1, which is either a clear bit or the
    // end.
    n = last;
  }
  std::string text;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The first entry gets no separator even when it is also the last, so a single run prints
    // alone.
    text += i == 0 ? "" : i + 1 == runs.size() ? " or " : ", ";
    text += runs[i];
  }
  return text;
}

// Bit v of the mask stands for level v. Values of 32 and up are refused before the shift, which
// would be undefined for a 32-bit mask.
bool Accepts(std::uint32_t mask, std::uint32_t value) {
  if (value == 0) return (mask & 1u) != 0;
  return value < 32 && (mask >> value & 1u) != 0;
}

std::string InterruptChoices(std::uint32_t mask) {
  std::string text = "IRQ " + Levels(mask);
  if ((mask & 1u) != 0) text += ", or none (0)";
  return text;
}

// The last port a configuration occupies: its span, or the stored count
// when that is larger.
std::uint32_t LastPort(const BoardResources& row, const DeviceSettings& s) {
  // A span of 16 at 0x300 ends at 0x30F. The cap of 0x10000 keeps an oversized stored count from
  // wrapping the sum for a 16-bit base address.
  const std::uint32_t span = std::max<std::uint32_t>(row.port_span, s.io_port_count);
  return s.base_address + std::min<std::uint32_t>(span, 0x10000) - 1;
}

std::uint32_t CheckResources(std::uint32_t n, const BoardResources& row, const DeviceSettings& s) {
  const std::uint32_t base = s.base_address;
  // The lower bound is tested first because the unsigned subtraction would wrap below base_first.
  // With base_first 0x200 and base_step 0x20, 0x310 is refused: 0x110 leaves a remainder of 0x10.
  // The row's base_step is a divisor and must not be 0.
  if (base < row.base_first || base > row.base_last || (base - row.base_first) % row.base_step) {
    return RefuseDevice(n, ErrInvalidParameter,
                        "base address %s: the %s's jumpers offer %s to %s in steps of %s",
                        Hex(base).c_str(), row.model, Hex(row.base_first).c_str(),
                        Hex(row.base_last).c_str(), Hex(row.base_step).c_str());
  }
  // A mask of 0 means the row sets no rule here, so the stored value is not looked at; the second
  // interrupt and the DMA channel work the same way.
  if (row.interrupts != 0 && !Accepts(row.interrupts, s.interrupt)) {
    return RefuseDevice(n, ErrInvalidParameter, "interrupt %u: the %s takes %s", s.interrupt,
                        row.model, InterruptChoices(row.interrupts).c_str());
  }
  if (row.interrupts1 != 0) {
    if (!Accepts(row.interrupts1, s.interrupt1)) {
      return RefuseDevice(n, ErrInvalidParameter, "second interrupt %u: the %s takes %s",
                          s.interrupt1, row.model, InterruptChoices(row.interrupts1).c_str());
    }
    // Two zeros pass, since 0 means no interrupt and cannot clash.
    if (s.interrupt1 != 0 && s.interrupt1 == s.interrupt) {
      return RefuseDevice(n, ErrInvalidParameter,
                          "second interrupt %u: the %s's two interrupts need two levels",
                          s.interrupt1, row.model);
    }
  }
  if (row.dma_channels != 0 && !Accepts(row.dma_channels, s.dma)) {
    return RefuseDevice(n, ErrInvalidParameter, "DMA channel %u: the %s takes DMA channel %s",
                        s.dma, row.model, Levels(row.dma_channels).c_str());
  }
  return 0;
}

std::uint32_t CheckAnalogInput(std::uint32_t n, const BoardResources& row,
                               const DeviceSettings& s) {
  if (s.TimerClock != 1 && s.TimerClock != 10) {
    return RefuseDevice(n, ErrInvalidParameter, "pacer clock %u MHz: the %s's is 1 or 10 MHz",
                        s.TimerClock, row.model);
  }
  // The count comes from the settings as well as the board, and bounds both the cold-junction
  // channel and the expansion loop below.
  const std::uint32_t channels = CatalogueAdChannelCount(s);
  const char* inputs = s.ChanConfig != 0 ? "differential" : "single-ended";
  // 0xFFFFFFFF is the stored form of "none". Otherwise channels count from 0, so a count of 8
  // accepts 0-7.
  if (s.CJCChannel != 0xFFFFFFFFu && s.CJCChannel >= channels) {
    return RefuseDevice(n, ErrInvalidParameter,
                        "cold-junction channel %u: the %s is set for %u %s inputs, channels 0-%u "
                        "(or none)",
                        s.CJCChannel, row.model, channels, inputs, channels - 1);
  }
  for (std::uint32_t ch = 0; ch < channels; ++ch) {
    const DaughterEntry& d = s.daughters[ch];
    if (d.board_type == kKsbNone) continue;
    const char* model = ExpansionModelName(d.board_type);
    // Unknown types leave here, so the gain lookup and its message below can rely on a known type
    // and a non-null model.
    if (model == nullptr) {
      return RefuseDevice(n, ErrInvalidParameter,
                          "expansion board type %u on channel %u: the types are 256 KSB-550, "
                          "257 KSB-520, 258 KSB-530, 259 KSB-560, 260 KSB-510 and 261 KSB-540",
                          d.board_type, ch);
    }
    if (!ExpansionGainOffered(d.board_type, d.gain)) {
      const ExpansionGainList gains = ExpansionGains(d.board_type);
      // Joins the gain texts for the message: three gains 1, 10 and 100 read "1, 10 and 100", two
      // read "1 and 10".
      std::string offered;
      for (std::size_t i = 0; i < gains.count; ++i) {
        offered += std::string(i == 0                 ? ""
                               : i + 1 == gains.count ? " and "
                                                      : ", ") +
                   gains.texts[i];
      }
      // The c_str() pointers belong to temporaries that last until this full expression ends, so
      // they are valid during the call but not after it.
      return RefuseDevice(n, ErrInvalidParameter, "gain %s of the %s on channel %u: it offers %s",
                          Number(d.gain).c_str(), model, ch,
                          gains.count == 0   ? "no gain choice (1)"
                          : gains.count == 1 ? ("only the gain " + offered).c_str()
                                             : ("the gains " + offered).c_str());
    }
  }
  return 0;
}

std::uint32_t CheckOutputs(std::uint32_t n, const BoardResources& row, const DeviceSettings& s) {
  // This board is judged on ao[0] alone; the other board sent here has both channels checked.
  if (s.board_id == kBoardTrb623) {
    const AoChannelSettings& ao = s.ao[0];
    if (!Trb623RangeAccepted(ao.voltage_high, ao.voltage_low)) {
      return RefuseDevice(n, ErrInvalidParameter, "output 0 range %s to %s V: the %s offers %s",
                          Number(ao.voltage_low).c_str(), Number(ao.voltage_high).c_str(),
                          row.model, OutputRangesText(kBoardTrb623));
    }
    return 0;
  }
  for (std::uint32_t ch = 0; ch < 2; ++ch) {
    const AoChannelSettings& ao = s.ao[ch];
    // One nonzero current limit makes the channel a current output. It then needs the internal
    // reference, both voltage limits at 0 and exactly the loop limits, compared without tolerance,
    // so a mix of current and voltage values is refused.
    const bool current = ao.current_high != 0.0f || ao.current_low != 0.0f;
    const bool accepted =
        current ? ao.reference == 0 && ao.voltage_high == 0.0f && ao.voltage_low == 0.0f &&
                      ao.current_high == kLoopHighMilliamps && ao.current_low == kLoopLowMilliamps
                : Trb610RangeAccepted(ao.reference, ao.voltage_high, ao.voltage_low);
    if (!accepted) {
      const float low = current ? ao.current_low : ao.voltage_low;
      const float high = current ? ao.current_high : ao.voltage_high;
      return RefuseDevice(
          n, ErrInvalidParameter, "output %u range %s to %s %s (%s reference): the %s offers %s",
          ch, Number(low).c_str(), Number(high).c_str(), current ? "mA" : "V",
          ao.reference == 0 ? "internal" : "external", row.model, OutputRangesText(kBoardTrb610));
    }
  }
  return 0;
}

std::uint32_t CheckPortDirections(std::uint32_t n, const BoardResources& row,
                                  const DeviceSettings& s) {
  const std::uint16_t ports = DioPortCount(s.board_id);
  for (std::uint16_t p = 0; p < ports; ++p) {
    const std::uint16_t code = s.DigPortCfg[p];
    // The TRB-630's port C can be split into halves of opposite direction.
    const bool split_port = s.board_id == kBoardTrb630 && p == 2;
    // Code 2 is refused on every port, and 3 and 4 on all but the split port.
    const bool accepted = code == 0 || code == 1 || (split_port && (code == 3 || code == 4));
    if (!accepted) {
      return RefuseDevice(n, ErrInvalidParameter, "port %u direction %u: the %s's port %u is %s", p,
                          code, row.model, p,
                          split_port ? "in (0), out (1), or split (3: bits 0-3 in, 4: bits 0-3 out)"
                                     : "in (0) or out (1)");
    }
  }
  return 0;
}

std::uint32_t CheckOverlaps(std::uint32_t n, const BoardResources& row, const DeviceSettings& s) {
  const std::uint32_t first = s.base_address;
  const std::uint32_t last = LastPort(row, s);
  for (std::uint32_t other : ConfiguredDeviceNumbers()) {
    // The device's own stored entry is skipped, otherwise changing its settings would collide with
    // its previous ports.
    if (other == n) continue;
    // ReadDeviceSettings takes no device number and reads the device selected here, so this must
    // come first. The former value is not put back on any return path.
    CurrentDeviceNumber = other;
    DeviceSettings o{};
    ReadDeviceSettings(&o);
    const BoardResources* other_row = FindBoardResources(o.board_id);
    // Without a catalogue row the port span is unknown, so such a device takes no part in the
    // comparison.
    if (other_row == nullptr) continue;
    const std::uint32_t o_first = o.base_address;
    const std::uint32_t o_last = LastPort(*other_row, o);
    // Both ranges include their last port. 0x300-0x31F and 0x320-0x32F pass, because 0x320 <=
    // 0x31F is false; sharing a single port is enough to refuse.
    if (first <= o_last && o_first <= last) {
      return RefuseDevice(n, ErrInvalidParameter, "ports %s-%s overlap device %u, the %s at %s-%s",
                          Hex(first).c_str(), Hex(last).c_str(), other, other_row->model,
                          Hex(o_first).c_str(), Hex(o_last).c_str());
    }
  }
  return 0;
}

}  // namespace

std::vector<std::uint32_t> ConfiguredDeviceNumbers() {
  std::vector<std::uint32_t> numbers;
  HKEY key = nullptr;
  // If the root key cannot be opened, the result is an empty list rather than an error, and
  // CheckOverlaps then has nothing to compare.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKeyRoot, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return numbers;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Reset on each pass because RegEnumKeyExA overwrites it with the length of the name it
    // returned.
    DWORD size = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    if (std::strncmp(name, "Device", 6) != 0) continue;
    char* end = nullptr;
    const unsigned long number = std::strtoul(name + 6, &end, 10);
    // "Device" without digits fails the first test and "Device1x" the second, so other keys under
    // the root are ignored.
    if (end != name + 6 && *end == '\0' && number <= 0xFFFFFFFFul) {
      numbers.push_back(static_cast<std::uint32_t>(number));
    }
  }
  RegCloseKey(key);
  // std::unique removes only neighbouring duplicates, so the sort must come first. "Device1" and
  // "Device01" both parse to 1 and end up as one entry.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::uint32_t CheckDeviceSettings(std::uint32_t n, const DeviceSettings& s) {
  const BoardResources* row = FindBoardResources(s.board_id);
  if (row == nullptr) {
    std::uint32_t count = 0;
    const BoardResources* rows = AllBoardResources(&count);
    std::string known;
    for (std::uint32_t i = 0; i < count; ++i) {
      known += (i ? ", " : "") + std::to_string(rows[i].board_id) + " " + rows[i].model;
    }
    return RefuseDevice(n, ErrNotSupported, "board ID %u is not a TRB card (%s)", s.board_id,
                        known.c_str());
  }
  // Each stage's result is returned as soon as it is nonzero, so only the first refusal is
  // reported.
  if (const std::uint32_t r = CheckResources(n, *row, s)) return r;
  if (IsAnalogInputBoard(s.board_id)) {
    if (const std::uint32_t r = CheckAnalogInput(n, *row, s)) return r;
  }
  if (s.board_id == kBoardTrb610 || s.board_id == kBoardTrb623) {
    if (const std::uint32_t r = CheckOutputs(n, *row, s)) return r;
  }
  if (DioIsProgrammable(s.board_id)) {
    if (const std::uint32_t r = CheckPortDirections(n, *row, s)) return r;
  }
  // Runs last, so the registry walk and the change of CurrentDeviceNumber in CheckOverlaps happen
  // only once the device's own values have passed.
  return CheckOverlaps(n, *row, s);
}

}  // namespace qel
