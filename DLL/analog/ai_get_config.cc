// AIGetConfig: the analog input configuration report, 276 bytes in the
// caller's buffer (little-endian):
//   0  u32  board ID
//   4  u32  1 with 8 differential inputs, 0 with 16 single-ended
//   8  u16 x 3  zero
//  14  u16  NumExpChan (low 16 bits)
//  16  u16  CJCChannel (low 16 bits)
//  18  2 bytes left as they were
//  20  16 expansion entries of 16 bytes, as stored
// The report is assembled byte by byte, so the buffer needs no alignment.

#include <cstring>

#include "analog/analog_input.h"
#include "analog/analog_refusals.h"

namespace {

constexpr std::size_t kBoardIdAt = 0;
constexpr std::size_t kDifferentialAt = 4;
constexpr std::size_t kZerosAt = 8;
constexpr std::size_t kZerosSize = 6;
constexpr std::size_t kNumExpChanAt = 14;
constexpr std::size_t kCjcChannelAt = 16;
constexpr std::size_t kEntriesAt = 20;

void PutU16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
void PutU32(unsigned char* at, std::uint32_t value) {
  PutU16(at, static_cast<std::uint16_t>(value));
  PutU16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

extern "C" QEL_API std::uint32_t AIGetConfig(DeviceHandle handle, void* buffer,
                                             std::uint16_t /*reserved*/) {
  qel::DeviceRecord* record = qel::RecordFromHandle(handle);
  if (record == nullptr) return ErrInvalidHandle;
  const qel::DeviceSettings& s = record->settings;
  if (!qel::IsAnalogInputBoard(s.board_id)) return RefuseNoAnalogInput(record);
  if (buffer == nullptr) return DeviceError(record, ErrInvalidParameter);

  auto* out = static_cast<unsigned char*>(buffer);
  PutU32(out + kBoardIdAt, s.board_id);
  PutU32(out + kDifferentialAt, s.ChanConfig != 0 ? 1u : 0u);
  std::memset(out + kZerosAt, 0, kZerosSize);
  PutU16(out + kNumExpChanAt, static_cast<std::uint16_t>(s.NumExpChan));
  PutU16(out + kCjcChannelAt, static_cast<std::uint16_t>(s.CJCChannel));
  // The entries go out in their stored layout, byte for byte.
  std::memcpy(out + kEntriesAt, s.daughters, sizeof(s.daughters));
  return 0;
}
