// Refused digital I/O calls: the error each check gives, in the order the
// checks are made, and that a refused call leaves the card, the output
// shadows, the direction codes and the caller's result word as they were.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "dio/card_session.h"

namespace trbtest {
namespace {

using ::testing::IsEmpty;

// Result words hold this value before a call and are compared with it afterwards, so a refused
// call that stores anything else, even a 0, is noticed.
constexpr std::uint16_t kSentinel = 0xBEEF;

// One row of the table: a card, its direction codes, one call and the error it must give. Fields
// that the call has no use for are ignored, such as the port of function 19 or the arg of
// functions 20 and 24.
struct ErrorCase {
  const char* name;
  std::uint32_t board_id;
  std::array<std::uint16_t, 6> codes;  // DigPortCfg
  std::uint16_t function;              // DriverProc code, 18 to 25
  std::uint16_t port;
  std::uint16_t arg;  // direction (18), count (19), mask (21) or bit (22, 23, 25)
  // The bare error code; the test passes it through session.Error() to get the value the call
  // returns.
  std::uint32_t error;
  // Looked at by functions 19, 20, 22, 24 and 25 only, as the other records carry no result
  // pointer.
  bool null_result = false;  // pass a null result pointer
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Turns a row into the record its function takes. Functions 20 and 24 share one record type, as do
// 22 and 25, so there the row's own number is passed as the code. DioGetConfig gets result as an
// array of c.arg words, which must fit the caller's buffer.
std::uint32_t Invoke(CardSession& session, const ErrorCase& c, std::uint16_t* result) {
  std::uint16_t* out = c.null_result ? nullptr : result;
  switch (c.function) {
    case 18:
      return session.Call(kCodeDioSetPortMode, DioSetPortModeRecord{c.port, c.arg});
    case 19:
      return session.Call(kCodeDioGetConfig, DioGetConfigRecord{out, c.arg});
    case 20:
    case 24:
      return session.Call(c.function, DioReadPortRecord{c.port, out});
    case 21:
      // The value 0x5A differs from every low byte the set-up writes (0x81, 0x02, 0x83, 0x04,
      // 0x85, 0x06), so a write with mask 0xFF that was let through would alter the shadow.
      return session.Call(kCodeDioWritePort, DioWritePortRecord{c.port, c.arg, 0x5A});
    case 22:
    case 25:
      return session.Call(c.function, DioReadBitRecord{c.port, c.arg, out});
    case 23:
      return session.Call(kCodeDioWriteBit, DioWriteBitRecord{c.port, c.arg, 1});
    default:
      // Reached only by a row with a function number outside 18 to 25. No call is made, and this
      // value is then compared with the row's error.
      return 0xFFFFFFFF;
  }
}

class DioRefusal : public ::testing::TestWithParam<ErrorCase> {};

// Brings the card into a state with known outputs, takes copies of the settings, shadows and
// driven lines, makes the one refused call and compares everything with the copies.
TEST_P(DioRefusal, ReturnsTheErrorAndChangesNothing) {
  const ErrorCase& c = GetParam();
  sim::Scenario scenario;
  scenario.AddCard(0, c.board_id);
  qel::DeviceSettings settings = SettingsFor(c.board_id);
  // Replaces the default direction codes before the session is built from the settings. The size
  // comes from the destination, so DigPortCfg and the row's array must both have six words.
  std::memcpy(settings.DigPortCfg, c.codes.data(), sizeof settings.DigPortCfg);
  CardSession session(scenario, settings);
  ASSERT_TRUE(session.built());
  ASSERT_EQ(session.Open(), 0u);

  // Drive every output port with something, so that a change would show.
  const bool programmable = c.board_id == kBoardTrb640 || c.board_id == kBoardTrb630;
  // Goes over six ports whatever the card has. The results are not checked, because a card with
  // fewer ports refuses the rest: the TRB-650 takes port 0 and answers ports 1 to 5 with an error.
  for (std::uint16_t port = 0; port < 6; ++port) {
    // Code 0 makes a port an input, and writing to it would be refused. With k640 only ports 0 and
    // 4 are written, with k630 only ports 1 and 2.
    if (programmable && c.codes[port] == 0) continue;
    // Each port gets its own value in both bytes, from 0x1181 for port 0 to 0x6906 for port 5, so
    // nothing overflows 16 bits. The cast is needed because the product is an int, which braces
    // would not narrow.
    session.Call(kCodeDioWritePort,
                 DioWritePortRecord{port, 0xFFFF, static_cast<std::uint16_t>(0x1181 * (port + 1))});
  }
  // A copy and not a reference, taken after the set-up writes, so that only the refused call can
  // make it differ.
  const qel::DeviceSettings settings_before = session.record().settings;
  std::array<std::uint16_t, 6> shadow_before;
  // Whole words are compared, because the shadow also holds an upper byte that never shows on the
  // card's lines.
  std::memcpy(shadow_before.data(), session.record().DoShadow, sizeof shadow_before);
  // Kept as optionals, so a port that starts or stops reporting an output counts as a change, not
  // only one with a new value.
  std::array<std::optional<std::uint8_t>, 6> outputs_before;
  for (int port = 0; port < 6; ++port) outputs_before[port] = session.card().DigitalOutput(port);
  // Must come after the set-up; otherwise its register writes would still be in the trace that is
  // expected to be empty below.
  session.ClearTrace();

  // Longer than the largest count in the table, which is 3, so words stored past the requested
  // count would show too.
  std::array<std::uint16_t, 8> result;
  result.fill(kSentinel);
  EXPECT_EQ(Invoke(session, c, result.data()), session.Error(c.error));

  // Even a register read fails this: the checks must be finished before the first access to the
  // card.
  EXPECT_THAT(session.Trace(), IsEmpty());
  EXPECT_TRUE(settings_before == session.record().settings);
  EXPECT_EQ(std::memcmp(shadow_before.data(), session.record().DoShadow, sizeof shadow_before), 0);
  for (int port = 0; port < 6; ++port) {
    EXPECT_EQ(session.card().DigitalOutput(port), outputs_before[port]) << "port " << port;
  }
  // For rows with a null result pointer this holds by itself, as the array is never handed to the
  // call.
  for (std::uint16_t word : result) EXPECT_EQ(word, kSentinel);
}

// For cards whose directions are not programmable; their rows leave DigPortCfg at zero.
constexpr std::array<std::uint16_t, 6> kNone = {};
// TRB-640 with A0 and B1 output, the rest input.
constexpr std::array<std::uint16_t, 6> k640 = {1, 0, 0, 0, 1, 0};
// TRB-630 with A input, B output, C split (bits 0-3 input).
constexpr std::array<std::uint16_t, 6> k630 = {0, 1, 3, 0, 0, 0};

// Rows with two mistakes pin the order of the checks. Bit 9 of port 3 on the TRB-630 gives
// ErrInvalidParameter, so the bit is checked before the port; code 2 for port 7 gives
// ErrInvalidChannel, so there the port comes first. The names become test names and must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DioRefusal,
    ::testing::Values(
        // No digital ports on the TRB-610; the bit number is checked first.
        ErrorCase{"Trb610ReadPort", kBoardTrb610, kNone, 20, 0, 0, ErrNotSupported},
        ErrorCase{"Trb610WritePort", kBoardTrb610, kNone, 21, 0, 0xFF, ErrNotSupported},
        ErrorCase{"Trb610ReadBit", kBoardTrb610, kNone, 22, 0, 0, ErrNotSupported},
        ErrorCase{"Trb610WriteBit", kBoardTrb610, kNone, 23, 0, 0, ErrNotSupported},
        ErrorCase{"Trb610ReadOutputPort", kBoardTrb610, kNone, 24, 0, 0, ErrNotSupported},
        ErrorCase{"Trb610ReadOutputBit", kBoardTrb610, kNone, 25, 0, 0, ErrNotSupported},
        ErrorCase{"Trb610ReadBit8", kBoardTrb610, kNone, 22, 0, 8, ErrInvalidParameter},
        ErrorCase{"Trb610WriteBit8", kBoardTrb610, kNone, 23, 0, 8, ErrInvalidParameter},
        ErrorCase{"Trb610ReadOutputBit9", kBoardTrb610, kNone, 25, 0, 9, ErrInvalidParameter},
        // Directions exist only on the TRB-640 and TRB-630.
        ErrorCase{"Trb610SetPortMode", kBoardTrb610, kNone, 18, 0, 0, ErrNotSupported},
        ErrorCase{"Trb610GetConfig", kBoardTrb610, kNone, 19, 0, 3, ErrNotSupported},
        ErrorCase{"Trb620SetPortMode", kBoardTrb620, kNone, 18, 0, 1, ErrNotSupported},
        ErrorCase{"Trb623GetConfig", kBoardTrb623, kNone, 19, 0, 2, ErrNotSupported},
        ErrorCase{"Trb650SetPortMode", kBoardTrb650, kNone, 18, 0, 0, ErrNotSupported},
        ErrorCase{"Trb660GetConfig", kBoardTrb660, kNone, 19, 0, 3, ErrNotSupported},
        // Port numbers beyond the card's ports.
        ErrorCase{"Trb620ReadPort2", kBoardTrb620, kNone, 20, 2, 0, ErrInvalidChannel},
        ErrorCase{"Trb620WritePort2", kBoardTrb620, kNone, 21, 2, 0xFF, ErrInvalidChannel},
        ErrorCase{"Trb620ReadOutputPortFFFF", kBoardTrb620, kNone, 24, 0xFFFF, 0,
                  ErrInvalidChannel},
        ErrorCase{"Trb620WriteBitPort2", kBoardTrb620, kNone, 23, 2, 0, ErrInvalidChannel},
        ErrorCase{"Trb650ReadPort1", kBoardTrb650, kNone, 20, 1, 0, ErrInvalidChannel},
        ErrorCase{"Trb650WritePort1", kBoardTrb650, kNone, 21, 1, 0xFF, ErrInvalidChannel},
        ErrorCase{"Trb650ReadOutputPort1", kBoardTrb650, kNone, 24, 1, 0, ErrInvalidChannel},
        ErrorCase{"Trb660ReadBitPort3", kBoardTrb660, kNone, 22, 3, 0, ErrInvalidChannel},
        ErrorCase{"Trb640ReadPort6", kBoardTrb640, k640, 20, 6, 0, ErrInvalidChannel},
        ErrorCase{"Trb640SetPortMode6", kBoardTrb640, k640, 18, 6, 1, ErrInvalidChannel},
        ErrorCase{"Trb630SetPortMode3", kBoardTrb630, k630, 18, 3, 0, ErrInvalidChannel},
        ErrorCase{"Trb630ReadBitPort3", kBoardTrb630, k630, 22, 3, 0, ErrInvalidChannel},
        // Bit numbers.
        ErrorCase{"Trb620ReadBit8", kBoardTrb620, kNone, 22, 0, 8, ErrInvalidParameter},
        ErrorCase{"Trb620ReadBitFFFF", kBoardTrb620, kNone, 22, 0, 0xFFFF, ErrInvalidParameter},
        ErrorCase{"Trb620WriteBit8", kBoardTrb620, kNone, 23, 1, 8, ErrInvalidParameter},
        ErrorCase{"Trb630ReadBit9Port3", kBoardTrb630, k630, 22, 3, 9, ErrInvalidParameter},
        // Direction codes: the port is checked before the code.
        ErrorCase{"Trb630Code2", kBoardTrb630, k630, 18, 2, 2, ErrInvalidParameter},
        ErrorCase{"Trb630Code5", kBoardTrb630, k630, 18, 2, 5, ErrInvalidParameter},
        ErrorCase{"Trb630Port7Code2", kBoardTrb630, k630, 18, 7, 2, ErrInvalidChannel},
        ErrorCase{"Trb640Code2", kBoardTrb640, k640, 18, 0, 2, ErrInvalidParameter},
        ErrorCase{"Trb640CodeFFFF", kBoardTrb640, k640, 18, 5, 0xFFFF, ErrInvalidParameter},
        // Transfers against the programmed direction.
        ErrorCase{"Trb640ReadOutputPortAsInput", kBoardTrb640, k640, 20, 0, 0, ErrInvalidChannel},
        ErrorCase{"Trb640ReadBitOfOutput", kBoardTrb640, k640, 22, 4, 2, ErrInvalidChannel},
        ErrorCase{"Trb640WriteInputPort", kBoardTrb640, k640, 21, 3, 0xFF, ErrInvalidChannel},
        ErrorCase{"Trb640WriteBitOfInput", kBoardTrb640, k640, 23, 3, 0, ErrInvalidChannel},
        ErrorCase{"Trb640ReadBackInput", kBoardTrb640, k640, 24, 3, 0, ErrInvalidChannel},
        ErrorCase{"Trb640ReadBackBitOfInput", kBoardTrb640, k640, 25, 3, 0, ErrInvalidChannel},
        ErrorCase{"Trb630ReadOutputPortAsInput", kBoardTrb630, k630, 20, 1, 0, ErrInvalidChannel},
        ErrorCase{"Trb630WriteInputPort", kBoardTrb630, k630, 21, 0, 0xFF, ErrInvalidChannel},
        ErrorCase{"Trb630ReadBackInput", kBoardTrb630, k630, 24, 0, 0, ErrInvalidChannel},
        // The wrong half of the split port C (bits 0-3 in, 4-7 out).
        ErrorCase{"Trb630ReadBitInOutputHalf", kBoardTrb630, k630, 22, 2, 5, ErrInvalidParameter},
        ErrorCase{"Trb630WriteBitInInputHalf", kBoardTrb630, k630, 23, 2, 1, ErrInvalidParameter},
        ErrorCase{"Trb630ReadBackBitInInputHalf", kBoardTrb630, k630, 25, 2, 3,
                  ErrInvalidParameter},
        // Null result pointers are refused before the card is touched.
        ErrorCase{"NullReadPortResult", kBoardTrb620, kNone, 20, 0, 0, ErrInvalidParameter, true},
        ErrorCase{"NullReadBitResult", kBoardTrb640, k640, 22, 3, 0, ErrInvalidParameter, true},
        ErrorCase{"NullReadOutputPortResult", kBoardTrb640, k640, 24, 0, 0, ErrInvalidParameter,
                  true},
        ErrorCase{"NullReadOutputBitResult", kBoardTrb660, kNone, 25, 1, 0, ErrInvalidParameter,
                  true},
        ErrorCase{"NullGetConfigArray", kBoardTrb630, k630, 19, 0, 3, ErrInvalidParameter, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Needs no card: with handle 0 there is no device whose number could be added, so the plain error
// code is expected. As a plain TEST it is listed under DioRefusal, apart from the table's
// Table/DioRefusal.
TEST(DioRefusal, NullHandleIsRefusedBareByEveryOperation) {
  std::uint16_t result = kSentinel;
  std::uint16_t codes[4] = {};
  const DioSetPortModeRecord mode{0, 1};
  const DioGetConfigRecord config{codes, 4};
  const DioReadPortRecord read{0, &result};
  const DioWritePortRecord write{0, 0xFF, 1};
  const DioReadBitRecord read_bit{0, 0, &result};
  const DioWriteBitRecord write_bit{0, 0, 1};
  // The records travel as untyped pointers, so the compiler does not check that a code is paired
  // with the right record type.
  const std::pair<QelFunctionCode, const void*> calls[] = {
      {kCodeDioSetPortMode, &mode},    {kCodeDioGetConfig, &config},
      {kCodeDioReadPort, &read},       {kCodeDioWritePort, &write},
      {kCodeDioReadBit, &read_bit},    {kCodeDioWriteBit, &write_bit},
      {kCodeDioReadOutputPort, &read}, {kCodeDioReadOutputBit, &read_bit},
  };
  for (const auto& [code, params] : calls) {
    EXPECT_EQ(DriverProc(0, 0, code, 0, reinterpret_cast<std::uintptr_t>(params)),
              static_cast<std::uint32_t>(ErrInvalidHandle))
        << "code " << code;
  }
  // The directly exported functions must refuse a null handle in the same way as DriverProc.
  EXPECT_EQ(DioSetPortMode(0, 0, 1), static_cast<std::uint32_t>(ErrInvalidHandle));
  EXPECT_EQ(DioGetConfig(0, codes, 4), static_cast<std::uint32_t>(ErrInvalidHandle));
  // All four read calls above share this word, so one check covers them.
  EXPECT_EQ(result, kSentinel);
}

// The sums are written as plain numbers, so this test does not lean on session.Error(). For device
// 2 the base is 12288; the table above gives ErrInvalidChannel for the write to port 1 and
// ErrNotSupported for the mode change.
TEST(DioRefusal, ErrorsCarryTheDeviceNumber) {
  sim::Scenario scenario;
  // The card and the session must name the same device, here 2 instead of the 0 used by the table.
  scenario.AddCard(2, kBoardTrb650);
  CardSession session(scenario, SettingsFor(kBoardTrb650), 2);
  ASSERT_EQ(session.Open(), 0u);
  EXPECT_EQ(session.Call(kCodeDioWritePort, DioWritePortRecord{1, 0xFF, 0}), 12288u + 7u);
  EXPECT_EQ(DioSetPortMode(session.handle(), 0, 0), 12288u + 24u);
}

}  // namespace
}  // namespace trbtest
