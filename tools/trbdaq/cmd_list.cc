// trbdaq list: the devices configured in the registry, and whether a card
// answers for each.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "boards.h"
#include "command.h"
#include "core/settings_store.h"

namespace trbdaq {

// Device numbers with a device key, in key order.
std::vector<std::uint32_t> ConfiguredDevices() {
  std::vector<std::uint32_t> numbers;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, qel::kDeviceKeyRoot, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return numbers;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    if (std::strncmp(name, "Device", 6) != 0) continue;
    char* end = nullptr;
    const unsigned long n = std::strtoul(name + 6, &end, 10);
    if (end != name + 6 && *end == '\0') numbers.push_back(static_cast<std::uint32_t>(n));
  }
  RegCloseKey(key);
  return numbers;
}

namespace {

int RunList(Context& context, const Args& args) {
  const auto devices = ConfiguredDevices();
  if (devices.empty()) {
    context.out.Note("no devices configured in " + context.session.hive_path() +
                     " (trbdaq config N --board TRB-621 ...)");
    if (context.out.format() == Format::kTable) return kExitOk;
  }
  context.session.Start();
  std::vector<Json> rows;
  for (std::uint32_t n : devices) {
    qel::CurrentDeviceNumber = n;
    qel::DeviceSettings s{};
    const std::uint32_t read = qel::ReadDeviceSettings(&s);
    const auto board = BoardById(s.board_id);
    char base[16];
    std::snprintf(base, sizeof(base), "0x%X", s.base_address);
    DeviceHandle handle = 0;
    const std::uint32_t open = read == 0 ? DeviceOpen(n, &handle) : read;
    if (handle != 0) DeviceClose(&handle);
    Json row;
    row["device"] = n;
    row["board"] = board ? board->model : std::to_string(s.board_id);
    row["base"] = base;
    row["irq"] = s.board_id == qel::kTrb610 ? Json() : Json(s.interrupt);
    row["dma"] = qel::IsAnalogInputBoard(s.board_id) ? Json(s.dma) : Json();
    row["answers"] = read != 0 ? "incomplete settings" : open == 0 ? "yes" : "no";
    rows.push_back(row);
  }
  context.out.Table({"device", "board", "base", "irq", "dma", "answers"}, rows);
  return kExitOk;
}

}  // namespace

int RunListCommand(Context& context, const Args& args) { return RunList(context, args); }

}  // namespace trbdaq
