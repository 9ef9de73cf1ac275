// The settings interface (qeltrbs.h): a device's stored configuration read,
// checked, written and removed by device number, and the catalogues a
// configuration tool chooses from.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/board_resources.h"
#include "core/device_record.h"
#include "core/expansion_gains.h"
#include "core/refusal.h"
#include "core/settings_store.h"
#include "qeltrbs.h"
#include "settings/settings_check.h"

namespace qel {
namespace {

// Lets a configuration tool read, check, write and remove a device's stored settings, and list the
// cards and expansion boards to choose from. The public record and the internal one share a
// layout, so records cross the interface by plain memory copy, and these assertions stop the build
// if the two drift apart. The store functions take no device number; they work on the shared
// CurrentDeviceNumber, which must be set before each of them is called. Functions return 0 on
// success and an error code otherwise.
static_assert(sizeof(QelDeviceSettings) == sizeof(DeviceSettings));
static_assert(offsetof(QelDeviceSettings, interrupt) == offsetof(DeviceSettings, interrupt));
static_assert(offsetof(QelDeviceSettings, chan_config) == offsetof(DeviceSettings, ChanConfig));
static_assert(offsetof(QelDeviceSettings, expansion) == offsetof(DeviceSettings, daughters));
static_assert(offsetof(QelDeviceSettings, outputs) == offsetof(DeviceSettings, ao));
static_assert(offsetof(QelDeviceSettings, sync_ao) == offsetof(DeviceSettings, SyncAO));

// Copying the bytes, rather than casting the pointer, avoids aliasing trouble between the two
// record types.
DeviceSettings Internal(const QelDeviceSettings& in) {
  DeviceSettings out;
  std::memcpy(&out, &in, sizeof(out));
  return out;
}

void Public(const DeviceSettings& in, QelDeviceSettings* out) {
  std::memcpy(out, &in, sizeof(*out));
}

// Adds its own backslash, so root must not end in one. Numbers are padded to three digits: 5 gives
// "\Device005", while 1000 gives "\Device1000". The longest 32-bit number needs 18 characters and
// the terminator, which fits the buffer.
std::string KeyOf(const char* root, std::uint32_t device_number) {
  char name[32];
  std::snprintf(name, sizeof(name), "\\Device%03u", device_number);
  return root + std::string(name);
}

// The binary search relies on ConfiguredDeviceNumbers returning the numbers in ascending order.
bool Stored(std::uint32_t device_number) {
  const auto numbers = ConfiguredDeviceNumbers();
  return std::binary_search(numbers.begin(), numbers.end(), device_number);
}

}  // namespace
}  // namespace qel

extern "C" {

QEL_API std::uint32_t QelReadSettings(std::uint32_t device_number, QelDeviceSettings* settings) {
  if (settings == nullptr) {
    return qel::NoteFailure(qel::ComposeDeviceError(device_number, ErrInvalidParameter));
  }
  qel::CurrentDeviceNumber = device_number;
  // Zeroed first, so that a board_id of 0 after a failed read means that no card was found.
  qel::DeviceSettings s{};
  const std::uint32_t read = ReadDeviceSettings(&s);
  // Copied out before the result is tested, so the caller also gets whatever could be read of an
  // incomplete configuration, and zeros for the rest of an absent one.
  qel::Public(s, settings);
  if (read == 0) return 0;
  if (s.board_id == 0) {
    return qel::RefuseDevice(device_number, ErrNoConfiguration, "device %u is not configured",
                             device_number);
  }
  return qel::RefuseDevice(device_number, ErrNoConfiguration,
                           "the stored configuration of device %u is incomplete", device_number);
}

// Works on a copy and stores nothing; QelWriteSettings runs the same check, so calling this first
// is optional.
QEL_API std::uint32_t QelCheckSettings(std::uint32_t device_number,
                                       const QelDeviceSettings* settings) {
  if (settings == nullptr) {
    return qel::NoteFailure(qel::ComposeDeviceError(device_number, ErrInvalidParameter));
  }
  return CheckDeviceSettings(device_number, qel::Internal(*settings));
}

QEL_API std::uint32_t QelWriteSettings(std::uint32_t device_number, QelDeviceSettings* settings) {
  if (settings == nullptr) {
    return qel::NoteFailure(qel::ComposeDeviceError(device_number, ErrInvalidParameter));
  }
  qel::DeviceSettings s = qel::Internal(*settings);
  // The check comes before anything is written, so refused settings leave the registry as it was.
  if (const std::uint32_t refused = CheckDeviceSettings(device_number, s)) return refused;
  const qel::BoardResources* row = qel::FindBoardResources(s.board_id);
  // Raises the count to at least the card's port span but keeps a larger one: with a span of 16, a
  // count of 0 becomes 16 and 32 stays 32.
  s.io_port_count = std::max<std::uint32_t>(s.io_port_count, row->port_span);
  qel::CurrentDeviceNumber = device_number;
  // The service entry comes first, so a failure here leaves the device's own keys untouched.
  if (qel::RegisterKernelService() != 0) {
    return qel::RefuseDevice(device_number, ErrRegistryWrite,
                             "the kernel driver's service entry could not be written");
  }
  if (WriteDeviceSettings(&s) != 0) {
    return qel::RefuseDevice(device_number, ErrRegistryWrite,
                             "device %u's keys could not be written", device_number);
  }
  // Hands back the fields that were filled in on the way, such as the port count and the names. On
  // failure the caller's record is unchanged.
  qel::Public(s, settings);
  return 0;
}

QEL_API std::uint32_t QelRemoveSettings(std::uint32_t device_number) {
  if (!qel::Stored(device_number)) {
    return qel::RefuseDevice(device_number, ErrNoConfiguration, "device %u is not configured",
                             device_number);
  }
  qel::CurrentDeviceNumber = device_number;
  // The keys the writer replaces: the listing key and the device key.
  const std::uint32_t listing = qel::DeleteKeyTree(
      HKEY_LOCAL_MACHINE, qel::KeyOf(qel::kListingKeyRoot, device_number).c_str());
  // Attempted even if deleting the listing key failed, so that one failure does not keep the other
  // key in place.
  const std::uint32_t device = qel::DeleteKeyTree(
      HKEY_LOCAL_MACHINE, qel::KeyOf(qel::kDeviceKeyRoot, device_number).c_str());
  // A missing listing key is accepted, but the device key must have been deleted. If both
  // deletions fail, the device key's error is the one reported.
  if (device != ERROR_SUCCESS || (listing != ERROR_SUCCESS && listing != ERROR_FILE_NOT_FOUND)) {
    return qel::RefuseDevice(device_number, ErrRegistryWrite,
                             "device %u's keys could not be deleted (system error %u)",
                             device_number, device != ERROR_SUCCESS ? device : listing);
  }
  return 0;
}

// count receives the number of configured devices, not the number copied: with 10 devices and a
// capacity of 4, it is 10 and four numbers are stored. A call with null and 0 just asks for the
// size.
QEL_API std::uint32_t QelListDevices(std::uint32_t* numbers, std::uint32_t capacity,
                                     std::uint32_t* count) {
  if (count == nullptr || (numbers == nullptr && capacity != 0)) return ErrInvalidParameter;
  const auto configured = qel::ConfiguredDeviceNumbers();
  *count = static_cast<std::uint32_t>(configured.size());
  const std::size_t n = std::min<std::size_t>(capacity, configured.size());
  std::copy_n(configured.begin(), n, numbers);
  return 0;
}

QEL_API std::uint32_t QelDefaultSettings(std::uint32_t board_id, QelDeviceSettings* settings) {
  if (settings == nullptr) return ErrInvalidParameter;
  qel::DeviceSettings s{};
  // An unknown board returns before the copy, so the caller's record stays untouched.
  if (!DefaultBoardSettings(board_id, &s)) return ErrNotSupported;
  qel::Public(s, settings);
  return 0;
}

// A tool walks the catalogue by counting index up from 0 until ErrNotSupported comes back.
QEL_API std::uint32_t QelBoardAt(std::uint32_t index, QelBoard* board) {
  if (board == nullptr) return ErrInvalidParameter;
  std::uint32_t count = 0;
  const qel::BoardResources* rows = qel::AllBoardResources(&count);
  if (index >= count) return ErrNotSupported;
  const qel::BoardResources& row = rows[index];
  *board = QelBoard{};
  board->board_id = row.board_id;
  std::snprintf(board->model, sizeof(board->model), "%s", row.model);
  std::snprintf(board->kind, sizeof(board->kind), "%s", row.kind);
  board->port_span = row.port_span;
  board->base_first = row.base_first;
  board->base_last = row.base_last;
  board->base_step = row.base_step;
  board->interrupts = row.interrupts;
  board->interrupts1 = row.interrupts1;
  board->dma_channels = row.dma_channels;
  return 0;
}

QEL_API std::uint32_t QelExpansionBoardAt(std::uint32_t index, QelExpansionBoard* board) {
  if (board == nullptr) return ErrInvalidParameter;
  const std::uint32_t type = qel::kFirstExpansionType + index;
  // Tests the index rather than the type, because the sum above can wrap round for a huge index.
  // With types 256 to 261, index 5 is the last one accepted.
  if (index > qel::kLastExpansionType - qel::kFirstExpansionType) return ErrNotSupported;
  *board = QelExpansionBoard{};
  board->board_type = type;
  std::snprintf(board->model, sizeof(board->model), "%s", qel::ExpansionModelName(type));
  std::snprintf(board->alias, sizeof(board->alias), "%s", qel::ExpansionModelAlias(type));
  const qel::ExpansionGainList gains = qel::ExpansionGains(type);
  // Limited to 8, the size of the gains array in the public record; a count of 0 leaves the array
  // zeroed.
  board->gain_count = static_cast<std::uint32_t>(std::min<std::size_t>(gains.count, 8));
  for (std::uint32_t i = 0; i < board->gain_count; ++i) {
    // The gains are kept as text and converted here to the float values used in the settings
    // record.
    board->gains[i] = static_cast<float>(std::strtod(gains.texts[i], nullptr));
  }
  return 0;
}

}  // extern "C"
