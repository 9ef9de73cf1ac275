// Feature descriptors: every board's 520 bytes as a host sees them through
// DriverProc code 2, read at their binary offsets and compared with the
// catalogue's published figures.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/board_catalogue.h"
#include "core/device_record.h"
#include "core_catalogue/catalogue_fixture.h"
#include "qeltrbs_features.h"
#include "qeltrbs_records.h"

namespace trbtest {
namespace {

// Compares the 520-byte feature descriptor of each board in the table below with its expected
// figures. The parameterised test opens a simulated card, fetches the descriptor through
// DriverProc and reads it at raw byte offsets, so a field that moved or changed size shows up as a
// mismatch. Bytes without a meaning must be zero. Further tests check that refused calls leave the
// buffer as it was and that the channel count follows the configuration. Each range entry pairs a
// gain code with its voltage limits and label.
struct ExpectedRange {
  std::uint32_t gain_code;
  float high;
  float low;
  const char* label;
};

// The order counts: entry i is compared with slot i of the descriptor, and the gain codes do not
// ascend.
const std::vector<ExpectedRange> kTableA = {
    {8, 10.0f, -10.0f, "+/-10V"},   {0, 5.0f, -5.0f, "+/-5V"},        {1, 2.5f, -2.5f, "+/-2.5V"},
    {2, 1.25f, -1.25f, "+/-1.25V"}, {3, 0.625f, -0.625f, "+/-0.625"}, {4, 10.0f, 0.0f, "0-10V"},
    {5, 5.0f, 0.0f, "0-5V"},        {6, 2.5f, 0.0f, "0-2.5V"},        {7, 1.25f, 0.0f, "0-1.25V"},
};
// Twelve ranges for sixteen slots, so the last four slots must be zero.
const std::vector<ExpectedRange> kTableB = {
    {8, 10.0f, -10.0f, "+/-10V"},    {0, 5.0f, -5.0f, "+/-5V"},
    {9, 1.0f, -1.0f, "+/-1.0V"},     {1, 0.5f, -0.5f, "+/-0.5V"},
    {10, 0.1f, -0.1f, "+/-0.1V"},    {2, 0.05f, -0.05f, "+/-0.05V"},
    {11, 0.01f, -0.01f, "+/-0.01V"}, {3, 0.005f, -0.005f, "+/-0.005V"},
    {4, 10.0f, 0.0f, "0-10V"},       {5, 1.0f, 0.0f, "0-1.0V"},
    {6, 0.1f, 0.0f, "0-0.1V"},       {7, 0.01f, 0.0f, "0-0.01V"},
};
const std::vector<ExpectedRange> kNoRanges;

struct ExpectedBoard {
  std::uint32_t board_id;
  const char* version;
  const char* library;
  // Offsets 28 to 50, in order.
  std::array<std::uint16_t, 12> words;
  // Boards share range tables through this pointer. A board without ranges points to the empty
  // table, since the test dereferences it without a null check.
  const std::vector<ExpectedRange>* ranges;
  std::array<std::uint8_t, 4> capabilities;
};

// clang-format off
const ExpectedBoard kBoards[] = {
  //                               diff se ao di  do prog cnt 0 adb adB dab daB
  {55,  "Ver 2.0", "QelTrbs.dll", {8, 16, 0, 16, 16, 0, 1, 0, 12, 2, 0, 0},  &kTableA,   {0x07, 0x11, 0x0E, 0x00}},
  {109, "Ver 2.0", "QelTrbs.dll", {8, 16, 0, 16, 16, 0, 1, 0, 12, 2, 0, 0},  &kTableA,   {0x07, 0x11, 0x0E, 0x00}},
  {110, "Ver 2.0", "QelTrbs.dll", {8, 16, 0, 16, 16, 0, 0, 0, 12, 2, 0, 0},  &kTableB,   {0x17, 0x11, 0x0F, 0x00}},
  {177, "Ver 2.0", "QelTrb.dll",  {8, 16, 1, 16, 16, 0, 1, 0, 12, 2, 12, 2}, &kTableA,   {0x17, 0x11, 0x0E, 0x00}},
  {147, "Ver 1.0", "QEL610.dll",  {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 12, 2},     &kNoRanges, {0x00, 0x00, 0x00, 0x00}},
  {148, "Ver 2.0", "QelTrbs.dll", {0, 0, 0, 24, 24, 1, 3, 0, 0, 0, 0, 0},    &kNoRanges, {0x00, 0x15, 0x18, 0x00}},
  {56,  "Ver 2.0", "QelTrbs.dll", {0, 0, 0, 48, 48, 1, 0, 0, 0, 0, 0, 0},    &kNoRanges, {0x00, 0x11, 0x00, 0x00}},
  {127, "Ver 2.0", "QelTrbs.dll", {0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0},      &kNoRanges, {0x00, 0x11, 0x00, 0x00}},
  {90,  "Ver 2.0", "QelTrbs.dll", {0, 0, 0, 24, 24, 0, 0, 0, 0, 0, 0, 0},    &kNoRanges, {0x00, 0x11, 0x00, 0x00}},
};
// clang-format on

template <typename T>
T At(const std::array<std::uint8_t, 520>& bytes, std::size_t offset) {
  T value;
  // Copying avoids reading a wider type through a byte pointer, whose address need not be aligned
  // for it.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// A zero-terminated text field of `size` bytes: the text, then zeros only.
void ExpectTextField(const std::array<std::uint8_t, 520>& bytes, std::size_t offset,
                     std::size_t size, const std::string& text) {
  const char* field = reinterpret_cast<const char*>(bytes.data() + offset);
  EXPECT_EQ(std::string(field, strnlen(field, size)), text) << "at offset " << offset;
  // Starts at the terminator, so stale bytes behind the text are caught too. "Ver 2.0" fills 7 of
  // its 8 bytes and leaves one zero to check.
  for (std::size_t i = text.size(); i < size; ++i) {
    EXPECT_EQ(bytes[offset + i], 0) << "byte " << offset + i;
  }
}

// Fills `bytes` through DriverProc code 2; returns the result.
std::uint32_t GetFeatures(DeviceHandle handle, std::array<std::uint8_t, 520>* bytes) {
  // The buffer address travels inside a record, and the address of that record is the second
  // parameter.
  DeviceGetFeaturesRecord record{bytes->data(), 0};
  return DriverProc(0, 0, kCodeDeviceGetFeatures, handle,
                    reinterpret_cast<std::uintptr_t>(&record));
}

class FeaturesTest : public CatalogueTest, public ::testing::WithParamInterface<ExpectedBoard> {};

TEST_P(FeaturesTest, DescriptorMatchesTheCatalogueByteForByte) {
  const ExpectedBoard& board = GetParam();
  const DeviceHandle handle = Open(1, BoardSettings(board.board_id));
  ASSERT_NE(handle, 0u);
  // Tracing starts after the card is open, so any access recorded belongs to the descriptor call.
  StartTrace();

  std::array<std::uint8_t, 520> bytes;
  // A byte the call leaves unwritten keeps 0xA5 and fails the checks below, which together cover
  // all 520 bytes.
  bytes.fill(0xA5);
  ASSERT_EQ(GetFeatures(handle, &bytes), 0u);
  EXPECT_TRUE(Trace().empty()) << "a descriptor is constant data, no card access";

  ExpectTextField(bytes, 0, 8, board.version);
  ExpectTextField(bytes, 8, 16, board.library);
  EXPECT_EQ(At<std::uint32_t>(bytes, 24), board.board_id);
  for (std::size_t i = 0; i < board.words.size(); ++i) {
    EXPECT_EQ(At<std::uint16_t>(bytes, 28 + 2 * i), board.words[i]) << "offset " << 28 + 2 * i;
  }
  const auto& ranges = *board.ranges;
  EXPECT_EQ(At<std::uint32_t>(bytes, 52), ranges.size());
  for (std::size_t i = 0; i < 16; ++i) {
    // Sixteen slots of 28 bytes start at offset 56, the second at 84, and end at 504, where the
    // capability bytes begin.
    const std::size_t entry = 56 + 28 * i;
    if (i < ranges.size()) {
      SCOPED_TRACE("range entry " + std::to_string(i));
      EXPECT_EQ(At<std::uint32_t>(bytes, entry), ranges[i].gain_code);
      // Exactly the single-precision values, not approximately.
      EXPECT_EQ(At<float>(bytes, entry + 4), ranges[i].high);
      EXPECT_EQ(At<float>(bytes, entry + 8), ranges[i].low);
      ExpectTextField(bytes, entry + 12, 16, ranges[i].label);
    } else {
      // An unused slot must be zero throughout; the assertion ends the test at the first stray
      // byte instead of reporting all 28.
      for (std::size_t b = 0; b < 28; ++b) ASSERT_EQ(bytes[entry + b], 0) << "unused entry " << i;
    }
  }
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bytes[504 + i], board.capabilities[i]);
  for (std::size_t i = 508; i < 520; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;

  // The exported entry point hands out the same bytes.
  std::array<std::uint8_t, 520> direct{};
  // The last argument has no influence: 0x1234 here gives the same bytes as the 0 in the record.
  ASSERT_EQ(DeviceGetFeatures(handle, direct.data(), 0x1234), 0u);
  EXPECT_EQ(direct, bytes);
}

// Tests are named after the board ID, so a second row with the same ID would clash.
INSTANTIATE_TEST_SUITE_P(AllBoards, FeaturesTest, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::to_string(info.param.board_id); });

TEST_F(CatalogueTest, RefusalsLeaveTheBufferAlone) {
  std::array<std::uint8_t, 520> bytes;
  bytes.fill(0xA5);
  const auto untouched = bytes;

  // Without a handle there is no device to name, so the code comes back bare.
  EXPECT_EQ(GetFeatures(0, &bytes), static_cast<std::uint32_t>(ErrInvalidHandle));
  EXPECT_EQ(bytes, untouched);

  // A record whose board ID is outside the catalogue (device number 4).
  qel::DeviceRecord stranger{};
  stranger.device_number = 4;
  stranger.settings.board_id = 60;
  // The handle is simply the address of a record, here one that was never opened. Device 4 gives
  // (4 + 1) * 4096, and 24 is the code for the unknown board.
  EXPECT_EQ(GetFeatures(reinterpret_cast<DeviceHandle>(&stranger), &bytes), 5u * 4096 + 24);
  EXPECT_EQ(bytes, untouched);

  // A null buffer is refused rather than written through.
  const DeviceHandle handle = Open(2, BoardSettings(kBoardTrb620));
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(DeviceGetFeatures(handle, nullptr, 0), 3u * 4096 + ErrInvalidParameter);
}

TEST(CatalogueAdChannelCount, FollowsTheChannelConfiguration) {
  qel::DeviceSettings settings = BoardSettings(kBoardTrb622);
  // The two settings select the counts in the se and diff columns above: 0 gives 16 channels, 1
  // gives 8.
  settings.ChanConfig = 0;
  EXPECT_EQ(qel::CatalogueAdChannelCount(settings), 16);
  settings.ChanConfig = 1;
  EXPECT_EQ(qel::CatalogueAdChannelCount(settings), 8);
  // An ID outside the catalogue yields a null pointer, so callers must check before using the
  // result.
  EXPECT_EQ(qel::FindBoardFeatures(61), nullptr);
}

}  // namespace
}  // namespace trbtest
