// trbdaq list: the devices configured in the registry, and whether a card
// answers for each.

#include <algorithm>
#include <cstdio>
#include <string>

#include "boards.h"
#include "command.h"

namespace trbdaq {
namespace {

// The first call, without a buffer, only asks for the count; the second fills the numbers. If the
// count falls between them, say from 3 to 2, the resize drops the unused tail; if it grows, the
// list stays at the size allocated.
std::vector<std::uint32_t> ConfiguredDevices() {
  std::uint32_t count = 0;
  if (QelListDevices(nullptr, 0, &count) != 0) return {};
  std::vector<std::uint32_t> numbers(count);
  QelListDevices(numbers.data(), count, &count);
  numbers.resize(std::min<std::size_t>(numbers.size(), count));
  return numbers;
}

int RunList(Context& context, const Args& /*args*/) {
  const auto devices = ConfiguredDevices();
  if (devices.empty()) {
    context.out.Note("no devices configured in " + context.session.hive_path() +
                     " (trbdaq config N --board TRB-621 ...)");
    // Other formats go on and print a table without rows, so a program reading the output still
    // gets a result.
    if (context.out.format() == Format::kTable) return kExitOk;
  }
  // Without a machine (a scenario that does not build) the settings are
  // still listed; no card answers.
  bool machine = true;
  try {
    context.session.Start();
  } catch (const std::exception& e) {
    context.err << "trbdaq: " << e.what() << "\n";
    machine = false;
  }
  std::vector<Json> rows;
  for (std::uint32_t n : devices) {
    QelDeviceSettings s{};
    const std::uint32_t read = QelReadSettings(n, &s);
    const auto board = BoardById(s.board_id);
    char base[16];
    std::snprintf(base, sizeof(base), "0x%X", s.base_address);
    DeviceHandle handle = 0;
    // The 1 stands for "not opened": any nonzero value ends as "no" below, and DeviceOpen is not
    // called without readable settings and a running machine.
    const std::uint32_t open = read == 0 && machine ? DeviceOpen(n, &handle) : 1;
    // Each device is closed before the next is tried.
    if (handle != 0) DeviceClose(&handle);
    Json row;
    row["device"] = n;
    row["board"] = BoardModel(s.board_id);
    row["base"] = base;
    // An unknown card, or one without interrupts, gets a null here instead of a number that would
    // mean nothing.
    row["irq"] = board && board->interrupts != 0 ? Json(s.interrupt) : Json();
    row["dma"] = board && board->dma_channels != 0 ? Json(s.dma) : Json();
    row["answers"] = read != 0 ? "incomplete settings" : open == 0 ? "yes" : "no";
    rows.push_back(row);
  }
  context.out.Table({"device", "board", "base", "irq", "dma", "answers"}, rows);
  return kExitOk;
}

}  // namespace

int RunListCommand(Context& context, const Args& args) { return RunList(context, args); }

}  // namespace trbdaq
