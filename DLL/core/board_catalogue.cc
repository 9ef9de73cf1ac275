// The feature descriptors of the nine cards. They are constant data handed to
// hosts byte for byte; the library itself reads only the A/D channel counts.

#include "core/board_catalogue.h"

#include <array>
#include <cstddef>

namespace qel {
namespace {

// One input range as the tables spell it. The label is only a pointer here; Build copies its text
// into the descriptor, which then needs no memory outside itself.
struct Range {
  std::uint32_t gain_code;
  float high;
  float low;
  const char* label;
};

// Input ranges of the TRB-620, TRB-621 and TRB-623, in the order hosts list
// them (gain code 8 is the widest range).
constexpr Range kRangesStandard[] = {
    {8, 10.0f, -10.0f, "+/-10V"},   {0, 5.0f, -5.0f, "+/-5V"},        {1, 2.5f, -2.5f, "+/-2.5V"},
    {2, 1.25f, -1.25f, "+/-1.25V"}, {3, 0.625f, -0.625f, "+/-0.625"}, {4, 10.0f, 0.0f, "0-10V"},
    {5, 5.0f, 0.0f, "0-5V"},        {6, 2.5f, 0.0f, "0-2.5V"},        {7, 1.25f, 0.0f, "0-1.25V"},
};

// Input ranges of the high-gain TRB-622.
constexpr Range kRangesHighGain[] = {
    {8, 10.0f, -10.0f, "+/-10V"},    {0, 5.0f, -5.0f, "+/-5V"},
    {9, 1.0f, -1.0f, "+/-1.0V"},     {1, 0.5f, -0.5f, "+/-0.5V"},
    {10, 0.1f, -0.1f, "+/-0.1V"},    {2, 0.05f, -0.05f, "+/-0.05V"},
    {11, 0.01f, -0.01f, "+/-0.01V"}, {3, 0.005f, -0.005f, "+/-0.005V"},
    {4, 10.0f, 0.0f, "0-10V"},       {5, 1.0f, 0.0f, "0-1.0V"},
    {6, 0.1f, 0.0f, "0-0.1V"},       {7, 0.01f, 0.0f, "0-0.01V"},
};

// The compact source of one descriptor. ranges and range_count must agree: cards without A/D
// inputs pass nullptr with 0, so Build does not touch the pointer. The initialisers in kRows are
// positional and neighbouring members share a type, so swapping two members here would still
// compile and silently exchange figures.
struct Row {
  std::uint32_t board_id;
  const char* version;
  const char* library_name;
  std::uint16_t differential, single_ended, ao, di, dout, programmable, counters;
  std::uint16_t ad_bits, ad_bytes, da_bits, da_bytes;
  const Range* ranges;
  std::size_t range_count;
  std::array<std::uint8_t, 4> capabilities;
};

// Copies at most N - 1 characters and writes no terminator. The field must therefore be zeroed
// beforehand, which leaves a closing zero in place; a text too long for the field is cut.
template <std::size_t N>
constexpr void CopyText(char (&field)[N], const char* text) {
  for (std::size_t i = 0; i + 1 < N && text[i] != '\0'; ++i) field[i] = text[i];
}

constexpr DeviceFeatures Build(const Row& row) {
  // The braces zero every member first: CopyText relies on that, and range slots past range_count
  // stay zero.
  DeviceFeatures f{};
  CopyText(f.version, row.version);
  CopyText(f.library_name, row.library_name);
  f.board_id = row.board_id;
  f.ad_differential = row.differential;
  f.ad_single_ended = row.single_ended;
  f.ao_channels = row.ao;
  f.di_lines = row.di;
  f.do_lines = row.dout;
  f.programmable_ports = row.programmable;
  f.counters = row.counters;
  f.ad_bits = row.ad_bits;
  f.ad_sample_bytes = row.ad_bytes;
  f.da_bits = row.da_bits;
  f.da_sample_bytes = row.da_bytes;
  f.range_count = static_cast<std::uint32_t>(row.range_count);
  // The count must fit the descriptor's ranges array, which needs at least twelve slots for
  // kRangesHighGain. Because kDescriptors is a constant expression, a write past the end stops the
  // build instead of corrupting memory.
  for (std::size_t i = 0; i < row.range_count; ++i) {
    f.ranges[i].gain_code = row.ranges[i].gain_code;
    f.ranges[i].high = row.ranges[i].high;
    f.ranges[i].low = row.ranges[i].low;
    CopyText(f.ranges[i].label, row.ranges[i].label);
  }
  for (std::size_t i = 0; i < 4; ++i) f.capabilities[i] = row.capabilities[i];
  return f;
}

// Taken from the arrays (9 and 12 entries), so adding a range updates range_count for each card
// that uses the list.
constexpr std::size_t kStandard = std::size(kRangesStandard);
constexpr std::size_t kHighGain = std::size(kRangesHighGain);

// clang-format off
constexpr Row kRows[] = {
  // board, version, library, A/D differential, single-ended, analog outputs, digital in, out,
  // programmable ports, counters, A/D bits, bytes, D/A bits, bytes; ranges; capabilities
  {kBoardTrb620, "Ver 2.0", "QelTrbs.dll",  8, 16, 0, 16, 16, 0, 1, 12, 2,  0, 0,
   kRangesStandard, kStandard, {0x07, 0x11, 0x0E, 0x00}},
  {kBoardTrb621, "Ver 2.0", "QelTrbs.dll",  8, 16, 0, 16, 16, 0, 1, 12, 2,  0, 0,
   kRangesStandard, kStandard, {0x07, 0x11, 0x0E, 0x00}},
  {kBoardTrb622, "Ver 2.0", "QelTrbs.dll",  8, 16, 0, 16, 16, 0, 0, 12, 2,  0, 0,
   kRangesHighGain, kHighGain, {0x17, 0x11, 0x0F, 0x00}},
  {kBoardTrb623, "Ver 2.0", "QelTrb.dll",   8, 16, 1, 16, 16, 0, 1, 12, 2, 12, 2,
   kRangesStandard, kStandard, {0x17, 0x11, 0x0E, 0x00}},
  {kBoardTrb610, "Ver 1.0", "QEL610.dll",   0,  0, 2,  0,  0, 0, 0,  0, 0, 12, 2,
   nullptr, 0, {0x00, 0x00, 0x00, 0x00}},
  {kBoardTrb630, "Ver 2.0", "QelTrbs.dll",  0,  0, 0, 24, 24, 1, 3,  0, 0,  0, 0,
   nullptr, 0, {0x00, 0x15, 0x18, 0x00}},
  {kBoardTrb640, "Ver 2.0", "QelTrbs.dll",  0,  0, 0, 48, 48, 1, 0,  0, 0,  0, 0,
   nullptr, 0, {0x00, 0x11, 0x00, 0x00}},
  {kBoardTrb650, "Ver 2.0", "QelTrbs.dll",  0,  0, 0,  8,  8, 0, 0,  0, 0,  0, 0,
   nullptr, 0, {0x00, 0x11, 0x00, 0x00}},
  {kBoardTrb660, "Ver 2.0", "QelTrbs.dll",  0,  0, 0, 24, 24, 0, 0,  0, 0,  0, 0,
   nullptr, 0, {0x00, 0x11, 0x00, 0x00}},
};
// clang-format on

constexpr std::array<DeviceFeatures, std::size(kRows)> BuildAll() {
  std::array<DeviceFeatures, std::size(kRows)> all{};
  for (std::size_t i = 0; i < std::size(kRows); ++i) all[i] = Build(kRows[i]);
  return all;
}

// Built at compile time into static storage, so pointers into it stay valid as long as the library
// is loaded.
constexpr auto kDescriptors = BuildAll();

}  // namespace

const DeviceFeatures* FindBoardFeatures(std::uint32_t board_id) {
  // The loop variable is a reference because the returned address must be that of the table entry,
  // not of a local copy.
  for (const DeviceFeatures& features : kDescriptors) {
    if (features.board_id == board_id) return &features;
  }
  return nullptr;
}

std::uint16_t CatalogueAdChannelCount(const DeviceSettings& settings) {
  const DeviceFeatures* trb620 = FindBoardFeatures(kBoardTrb620);
  // No null check is made, so kRows has to keep its TRB-620 row; without it this would dereference
  // null.
  return settings.ChanConfig != 0 ? trb620->ad_differential : trb620->ad_single_ended;
}

}  // namespace qel
