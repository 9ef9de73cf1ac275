// Device properties through DriverProc codes 108 and 109: the output range
// lists of the two analog output cards, one channel's range read and set, and
// the refusals, which leave the buffer, the record and the store alone.

#include "core/properties.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/device_record.h"
#include "core_catalogue/catalogue_fixture.h"
#include "qeltrbs_features.h"
#include "qeltrbs_records.h"

namespace trbtest {
namespace {

constexpr std::uint32_t kDevice610 = 0;  // device parts 4096, 8192, 12288
constexpr std::uint32_t kDevice623 = 1;
constexpr std::uint32_t kDevice640 = 2;
// The device number plus one sits above the low 12 bits, so an expected result is this value plus
// the plain error code. Device 1 refusing with code 7 gives 8192 + 7 = 8199. The plus one keeps
// device 0's codes apart from bare ones.
std::uint32_t DevicePart(std::uint32_t n) { return (n + 1) << 12; }

// `length` goes in as the buffer size and comes back as the size of the answer. It and `buffer`
// are passed on unchecked, so tests can hand over null for either. The request record lives on
// this stack frame for the duration of the call.
std::uint32_t GetProperty(DeviceHandle handle, std::uint16_t id, void* buffer,
                          std::uint32_t* length) {
  DeviceGetPropertyRecord record{id, length, buffer};
  return DriverProc(0, 0, kCodeDeviceGetProperty, handle,
                    reinterpret_cast<std::uintptr_t>(&record));
}
// Here the length travels by value, so a set has no way to report a size back. The cast is needed
// because the request record holds a non-const pointer; RefusalsChangeNothing compares the buffer
// afterwards.
std::uint32_t SetProperty(DeviceHandle handle, std::uint16_t id, const void* buffer,
                          std::uint32_t length) {
  DeviceSetPropertyRecord record{id, length, const_cast<void*>(buffer)};
  return DriverProc(0, 0, kCodeDeviceSetProperty, handle,
                    reinterpret_cast<std::uintptr_t>(&record));
}

// Typed parameters let a test pass a braced list as the expected value, which a bare == would not
// accept, and the call's parentheses keep the list's commas from splitting the macro's arguments.
bool SameAo(const qel::AoChannelSettings& a, const qel::AoChannelSettings& b) { return a == b; }

// The 12-bit code the trace shows written to a TRB-610 channel whose low
// byte register is at `low_offset` (the high nibble follows at + 1).
void ExpectCodeWritten(const std::vector<sim::BusAccess>& trace, std::uint16_t low_offset,
                       std::uint16_t code) {
  // -1 stands for "not written", since 0 is a legitimate register value. If a register is written
  // more than once, the last write counts.
  int low = -1, high = -1;
  for (const sim::BusAccess& a : trace) {
    if (!a.write) continue;
    if (a.offset == low_offset) low = a.value;
    if (a.offset == low_offset + 1) high = a.value;
  }
  // A failed assertion here returns from this helper alone; the calling test carries on.
  ASSERT_TRUE(low >= 0 && high >= 0) << "no code written at +" << low_offset;
  // Only the low nibble of the second register belongs to the code; its upper four bits are masked
  // off and so not checked. Code 3072 is 0xC00: low byte 0x00, high nibble 0xC.
  EXPECT_EQ(((high & 0x0F) << 8) | low, code);
}

// Opens one card of each kind for each test, as devices 0, 1 and 2. The expected values in the
// tests depend on the ranges configured here.
class PropertiesTest : public CatalogueTest {
 protected:
  void SetUp() override {
    qel::DeviceSettings trb610 = BoardSettings(kBoardTrb610);
    // The third and fourth values are the voltage limits, high then low, and the last two the
    // current limits. The pair not in use is zero.
    trb610.ao[0] = {1, 0, 10.0f, -10.0f, 0.0f, 0.0f};  // +/-10 V, external reference
    trb610.ao[1] = {0, 0, 0.0f, 0.0f, 20.0f, 4.0f};    // 4-20 mA
    qel::DeviceSettings trb623 = BoardSettings(kBoardTrb623);
    trb623.ao[0] = {0, 0, 10.0f, 0.0f, 0.0f, 0.0f};  // 0-10 V
    const auto handles = OpenAll(
        {{kDevice610, trb610}, {kDevice623, trb623}, {kDevice640, BoardSettings(kBoardTrb640)}});
    // The count is checked before indexing, and the handles come in the order of the list above. A
    // fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(handles.size(), 3u);
    h610_ = handles[0];
    h623_ = handles[1];
    h640_ = handles[2];
    ASSERT_TRUE(h610_ && h623_ && h640_);
  }

  DeviceHandle h610_ = 0, h623_ = 0, h640_ = 0;
};

TEST_F(PropertiesTest, Trb610RangeListSizesAndFillsTheCallersBuffer) {
  // A starting value that is neither 0 nor 96 shows that the sizing call really stores its answer.
  std::uint32_t length = 1234;
  EXPECT_EQ(GetProperty(h610_, 0x2000, nullptr, &length), 0u);
  EXPECT_EQ(length, 96u);

  std::array<std::uint8_t, 200> buffer;
  buffer.fill(0xA5);
  // 32 bytes would hold two whole entries, yet the call must fail without a partial copy, while
  // still reporting the 96 bytes needed.
  length = 32;
  EXPECT_EQ(GetProperty(h610_, 0x2000, buffer.data(), &length),
            DevicePart(kDevice610) + ErrInvalidParameter);
  EXPECT_EQ(length, 96u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xA5; }));

  length = 200;
  ASSERT_EQ(GetProperty(h610_, 0x2000, buffer.data(), &length), 0u);
  EXPECT_EQ(length, 96u);
  const AoRangeEntry expected[] = {{6, 0, 5.0f, 0.0f},  {6, 0, 10.0f, 0.0f},   {6, 0, 2.5f, -2.5f},
                                   {6, 0, 5.0f, -5.0f}, {6, 0, 10.0f, -10.0f}, {6, 1, 20.0f, 4.0f}};
  for (std::size_t i = 0; i < 6; ++i) {
    AoRangeEntry entry;
    // Entries are packed 16 bytes apart, six making 96. Copying each one out avoids reading a
    // struct through a plain byte array.
    std::memcpy(&entry, buffer.data() + 16 * i, sizeof(entry));
    SCOPED_TRACE(i);
    EXPECT_EQ(entry.entry_count, expected[i].entry_count);
    EXPECT_EQ(entry.is_current, expected[i].is_current);
    EXPECT_EQ(entry.high, expected[i].high);
    EXPECT_EQ(entry.low, expected[i].low);
  }
  // The rest of the given length is cleared.
  EXPECT_TRUE(std::all_of(buffer.begin() + 96, buffer.end(), [](auto b) { return b == 0; }));
}

TEST_F(PropertiesTest, Trb623RangeListHasTwoUnipolarVoltageRanges) {
  AoRangeEntry entries[2];
  // Exactly the size needed, 2 * 16 = 32, so this also covers the case where the buffer just fits.
  std::uint32_t length = sizeof(entries);
  ASSERT_EQ(GetProperty(h623_, 0x2000, entries, &length), 0u);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(entries[0].entry_count, 2u);
  EXPECT_EQ(entries[0].is_current, 0u);
  EXPECT_EQ(entries[0].high, 5.0f);
  EXPECT_EQ(entries[0].low, 0.0f);
  EXPECT_EQ(entries[1].entry_count, 2u);
  EXPECT_EQ(entries[1].high, 10.0f);
  EXPECT_EQ(entries[1].low, 0.0f);
}

TEST_F(PropertiesTest, ChannelRangeReportsVoltageOrCurrent) {
  struct Case {
    DeviceHandle handle;
    std::uint16_t channel;
    AoChannelRangeRecord expected;
  };
  // The expected values are range count, reference, current flag, channel, high and low. The count
  // equals the number of entries in the card's range list: 6 and 2.
  const Case cases[] = {
      {h610_, 0, {6, 1, 0, 0, 10.0f, -10.0f}},
      {h610_, 1, {6, 0, 1, 1, 20.0f, 4.0f}},
      {h623_, 0, {2, 0, 0, 0, 10.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    AoChannelRangeRecord record;
    // The filler makes any field the call fails to write show up as a mismatch. The channel must
    // be set after it, because the record is also the request and names the channel to report.
    std::memset(&record, 0xA5, sizeof(record));
    record.channel = c.channel;
    std::uint32_t length = 64;  // larger than needed: answered with 16
    ASSERT_EQ(GetProperty(c.handle, 0x2004, &record, &length), 0u);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(record.range_count, c.expected.range_count);
    EXPECT_EQ(record.reference, c.expected.reference);
    EXPECT_EQ(record.is_current, c.expected.is_current);
    EXPECT_EQ(record.channel, c.channel);
    EXPECT_EQ(record.high, c.expected.high);
    EXPECT_EQ(record.low, c.expected.low);
  }
  // A null buffer only sizes the answer.
  std::uint32_t length = 0;
  EXPECT_EQ(GetProperty(h610_, 0x2004, nullptr, &length), 0u);
  EXPECT_EQ(length, 16u);
}

TEST_F(PropertiesTest, SettingAChannelRangeChangesTheOpenRecordOnly) {
  // Channel 0 from +/-10 V to 4-20 mA: the voltage fields are cleared.
  const AoChannelRangeRecord current{0, 0, 1, 0, 20.0f, 4.0f};
  ASSERT_EQ(SetProperty(h610_, 0x2004, &current, sizeof(current)), 0u);
  // A reference into the open record, not a copy, so it shows what the set left there.
  const qel::AoChannelSettings& ao0 = qel::RecordFromHandle(h610_)->settings.ao[0];
  EXPECT_TRUE(SameAo(ao0, {0, 0, 0.0f, 0.0f, 20.0f, 4.0f}));

  // Zero initialisation also selects channel 0 for the read.
  AoChannelRangeRecord read{};
  std::uint32_t length = sizeof(read);
  ASSERT_EQ(GetProperty(h610_, 0x2004, &read, &length), 0u);
  EXPECT_EQ(read.is_current, 1);
  EXPECT_EQ(read.high, 20.0f);
  EXPECT_EQ(read.low, 4.0f);

  // The analog output operations follow the new range: channel 0 now takes
  // currents only, 12 mA being mid-scale.
  EXPECT_EQ(AOVoltageOut(h610_, 0, 1.0f), DevicePart(kDevice610) + ErrInvalidChannel);
  StartTrace();
  ASSERT_EQ(AOCurrentOut(h610_, 0, 12.0f), 0u);
  // (12 - 4) / (20 - 4) = 0.5 of 4096 steps gives 2048, split over registers 0 and 1.
  ExpectCodeWritten(Trace(), 0, 2048);

  // Channel 1 from 4-20 mA back to a voltage range, through the other
  // identifier, which takes the same record.
  const AoChannelRangeRecord voltage{0, 1, 0, 1, 5.0f, -5.0f};
  ASSERT_EQ(SetProperty(h610_, 0x2000, &voltage, sizeof(voltage)), 0u);
  const qel::AoChannelSettings& ao1 = qel::RecordFromHandle(h610_)->settings.ao[1];
  EXPECT_TRUE(SameAo(ao1, {1, 0, 5.0f, -5.0f, 0.0f, 0.0f}));
  StartTrace();
  ASSERT_EQ(AOVoltageOut(h610_, 1, 2.5f), 0u);
  // (2.5 + 5) / 10 = 0.75 of 4096 steps gives 3072; channel 1 uses registers 2 and 3.
  ExpectCodeWritten(Trace(), 2, 3072);

  // The configuration store still holds what was configured.
  qel::CurrentDeviceNumber = kDevice610;
  qel::DeviceSettings stored{};
  // The call takes no device number, so the global has to be set first.
  ASSERT_EQ(qel::ReadDeviceSettings(&stored), 0u);
  EXPECT_TRUE(SameAo(stored.ao[0], {1, 0, 10.0f, -10.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(SameAo(stored.ao[1], {0, 0, 0.0f, 0.0f, 20.0f, 4.0f}));
}

// Refusals. Each case runs through DriverProc with a buffer holding a valid
// channel-range record for `channel`; afterwards the buffer, the record's
// output settings and (unless noted) the length are unchanged.
TEST_F(PropertiesTest, RefusalsChangeNothing) {
  enum Op { kGet, kSet };
  enum Device { k610, k623, k640 };
  struct Case {
    const char* what;
    Op op;
    Device device;
    std::uint16_t id;
    std::uint32_t length;
    std::uint16_t channel;
    std::uint32_t code;
    // When true, the expected result is the plain code without a device part, as for sets of a
    // wrong length.
    bool bare;
    std::uint32_t length_after;  // for gets
  };
  // Lengths 31 and 15 each fall one byte short of what is needed, 32 and 16. The last case shows
  // that an unknown identifier outranks the card type: the digital card answers 62, not 24.
  const Case cases[] = {
      {"get, buffer shorter than a channel record", kGet, k610, 0x2004, 8, 0, 10, false, 16},
      {"get, list longer than the buffer", kGet, k623, 0x2000, 31, 0, 10, false, 32},
      {"get, channel 2 of two", kGet, k610, 0x2004, 16, 2, 7, false, 16},
      {"get, channel 1 of one", kGet, k623, 0x2004, 16, 1, 7, false, 16},
      {"get, range list of a digital card", kGet, k640, 0x2000, 16, 0, 24, false, 16},
      {"get, channel range of a digital card", kGet, k640, 0x2004, 16, 0, 24, false, 16},
      {"get, unknown property", kGet, k610, 0x2001, 16, 0, 62, false, 16},
      {"get, unknown property on a TRB-623", kGet, k623, 0x2001, 16, 0, 62, false, 16},
      {"set, length 15", kSet, k610, 0x2004, 15, 0, 32, true, 0},
      {"set, length 15 on the list identifier", kSet, k623, 0x2000, 15, 0, 32, true, 0},
      {"set, length 0", kSet, k610, 0x2004, 0, 0, 32, true, 0},
      {"set, channel 2 of two", kSet, k610, 0x2004, 16, 2, 7, false, 0},
      {"set, channel 1 of one", kSet, k623, 0x2004, 16, 1, 7, false, 0},
      {"set on a digital card", kSet, k640, 0x2004, 16, 0, 24, false, 0},
      {"set, unknown property", kSet, k610, 0x2001, 16, 0, 62, false, 0},
      {"set, unknown property on a digital card", kSet, k640, 0x1000, 16, 0, 62, false, 0},
  };
  // Indexed by the Device enumerators, as is `numbers`, so all three must keep the same order.
  const DeviceHandle handles[] = {h610_, h623_, h640_};
  const std::uint32_t numbers[] = {kDevice610, kDevice623, kDevice640};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeviceHandle handle = handles[c.device];
    // This has to be a copy: a reference would follow the live record and compare it with itself.
    const qel::DeviceSettings before = qel::RecordFromHandle(handle)->settings;
    std::array<std::uint8_t, 64> buffer;
    buffer.fill(0x5A);
    // The 1 to 0 range differs from those SetUp gives the analog cards, so a set that slipped
    // through would show in the record.
    AoChannelRangeRecord request{0, 0, 0, c.channel, 1.0f, 0.0f};
    std::memcpy(buffer.data(), &request, sizeof(request));
    const auto buffer_before = buffer;

    std::uint32_t result;
    // A get overwrites its length, so it works on a copy of the table's value.
    std::uint32_t length = c.length;
    if (c.op == kGet) {
      result = GetProperty(handle, c.id, buffer.data(), &length);
      EXPECT_EQ(length, c.length_after);
    } else {
      result = SetProperty(handle, c.id, buffer.data(), c.length);
    }
    EXPECT_EQ(result, c.bare ? c.code : DevicePart(numbers[c.device]) + c.code);
    EXPECT_EQ(buffer, buffer_before);
    const qel::DeviceSettings& after = qel::RecordFromHandle(handle)->settings;
    EXPECT_TRUE(SameAo(after.ao[0], before.ao[0]) && SameAo(after.ao[1], before.ao[1]));
  }
}

// Without a handle there is no device to name, so the code comes back bare; with one, the refusal
// of a null pointer carries the device part.
TEST_F(PropertiesTest, MissingHandleOrPointersAreRefused) {
  std::uint32_t length = 16;
  AoChannelRangeRecord record{};
  EXPECT_EQ(GetProperty(0, 0x2000, &record, &length), static_cast<std::uint32_t>(ErrInvalidHandle));
  EXPECT_EQ(SetProperty(0, 0x2004, &record, 16), static_cast<std::uint32_t>(ErrInvalidHandle));
  // No length to answer in, no record to take the range from.
  EXPECT_EQ(GetProperty(h610_, 0x2000, &record, nullptr),
            DevicePart(kDevice610) + ErrInvalidParameter);
  // The length is the valid 16, which leaves the null pointer as the reason for the refusal.
  EXPECT_EQ(SetProperty(h610_, 0x2004, nullptr, 16), DevicePart(kDevice610) + ErrInvalidParameter);
}

}  // namespace
}  // namespace trbtest
