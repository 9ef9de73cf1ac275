// What QelResultText says about the analog operations' refusals: the one
// cause and what the card accepts, never two causes joined by "or".

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "analog/card_fixture.h"

namespace trbtest {
namespace {

// Passes the buffer's size along with it and returns the text as a string, so that EXPECT_EQ
// compares contents and not pointers.
std::string Text(std::uint32_t result) {
  char text[512];
  QelResultText(result, text, sizeof(text));
  return text;
}

using AnalogRefusalText = AnalogCardTest;

// Stores and opens five devices, then runs a table of calls that each break one rule and compares
// the whole text, including the device number and the numeric code.
TEST_F(AnalogRefusalText, NamesTheCauseAndWhatIsAccepted) {
  // Five devices, each card at a base of its own.
  qel::DeviceSettings trb621 = AiSettings(kBoardTrb621);
  // Expansion is switched on and a board sits on channel 2, so the thermocouple read of channel 3
  // fails for that channel alone and its text can list where boards are.
  trb621.NumExpChan = 1;
  trb621.daughters[2] = Expansion(qel::kKsb540, 1.0f);
  trb621.CJCChannel = 15;
  Store(trb621, 0);

  qel::DeviceSettings trb610 = AiSettings(kBoardTrb610);
  trb610.base_address = 0x320;
  // Each output has a pair of voltage limits and a pair of current limits, high before low, and
  // the pair left at zero is the kind it does not offer. Output 0 is thus -10 to 10 V and output 1
  // is 4 to 20 mA.
  trb610.ao[0] = {0, 0, 10.0f, -10.0f, 0.0f, 0.0f};
  trb610.ao[1] = {0, 0, 0.0f, 0.0f, 20.0f, 4.0f};
  Store(trb610, 1);

  qel::DeviceSettings trb640 = AiSettings(kBoardTrb640);
  trb640.base_address = 0x340;
  Store(trb640, 2);

  // Boards whose cold junction cannot be measured: no CJC channel, or one
  // beyond the inputs.
  qel::DeviceSettings no_cjc = trb621;
  no_cjc.base_address = 0x360;
  // All ones means that no sensor channel is configured, so the text names no number. The 40 below
  // is taken as a channel and is quoted against inputs 0-15.
  no_cjc.CJCChannel = 0xFFFFFFFFu;
  Store(no_cjc, 3);
  qel::DeviceSettings far_cjc = trb621;
  far_cjc.base_address = 0x380;
  far_cjc.CJCChannel = 40;
  Store(far_cjc, 4);

  // The index given to Store is the device number that the texts begin with.
  const DeviceHandle ai = OpenStored(0);
  const DeviceHandle ao = OpenStored(1);
  const DeviceHandle dio = OpenStored(2);
  const DeviceHandle no_sensor = OpenStored(3);
  const DeviceHandle far_sensor = OpenStored(4);

  // Valid destinations for the calls, so that a null pointer is never the reason for a refusal.
  float value = 0;
  std::uint16_t code = 0;
  struct Case {
    const char* name;
    // Deferred, so each call runs inside the loop, directly before its text is fetched.
    std::function<std::uint32_t()> call;
    const char* text;
  };
  // Several rows share a device and a code but not a text: on device 1, code 7 covers a voltage
  // output, a current loop and a missing output 2. Limits are probed just outside where possible,
  // such as channel 16 of 0-15 and code 4096 of 0-4095.
  const Case cases[] = {
      {"input channel", [&] { return AIVoltageIn(ai, 16, 0, 0, &value); },
       "device 0: invalid channel (7): channel 16: the TRB-621 is set for 16 single-ended inputs, "
       "channels 0-15"},
      {"gain", [&] { return AIConfig(ai, 0, 12); },
       "device 0: invalid gain code (8): gain code 12: the TRB-621 takes gain codes 0-8 (0 +/-5V, "
       "1 "
       "+/-2.5V, 2 +/-1.25V, 3 +/-0.625, 4 0-10V, 5 0-5V, 6 0-2.5V, 7 0-1.25V, 8 +/-10V)"},
      {"no analog input", [&] { return AIConfig(dio, 0, 0); },
       "device 2: not supported by this card (24): the TRB-640 has no analog inputs"},
      {"thermocouple without a board", [&] { return TCMuxRead(ai, 3, 3, 0, 1, 0, &value); },
       "device 0: no expansion board (11): channel 3 has no expansion board (boards on channel 2)"},
      {"thermocouple without a cold-junction channel",
       [&] { return TCMuxRead(no_sensor, 2, 3, 0, 1, 0, &value); },
       "device 3: invalid channel (7): no cold-junction sensor channel is configured for the "
       "expansion boards"},
      {"cold-junction channel beyond the inputs",
       [&] { return TCMuxRead(far_sensor, 2, 3, 0, 1, 0, &value); },
       "device 4: invalid channel (7): cold-junction sensor channel 40: the TRB-621 is set for "
       "inputs 0-15"},
      {"current on a voltage output", [&] { return AOCurrentOut(ao, 0, 12.0f); },
       "device 1: invalid channel (7): output 0 is set for a voltage range (-10 to 10 V), not a "
       "4-20 mA current loop"},
      {"voltage on the current loop", [&] { return AOVoltageOut(ao, 1, 1.0f); },
       "device 1: invalid channel (7): output 1 is set for a current loop (4 to 20 mA), not a "
       "voltage range"},
      {"voltage out of range", [&] { return AOVoltageOut(ao, 0, 12.0f); },
       "device 1: value outside the configured output range (12): 12 V is outside output 0's "
       "range, -10 to 10 V"},
      {"output channel", [&] { return AOScale(ao, 2, 1.0f, &code); },
       "device 1: invalid channel (7): output 2: the TRB-610 has analog outputs 0-1"},
      {"synchronous output", [&] { return EnableSyncAO(ao, 1); },
       "device 1: invalid parameter (10): synchronous output is not enabled in the device's "
       "configuration"},
      {"code", [&] { return AOBinaryOut(ao, 0, 4096); },
       "device 1: invalid parameter (10): code 4096: the D/A converter takes codes 0-4095"},
  };
  for (const Case& c : cases) {
    // The text holds details of the refused call beyond device and code, so it is fetched before
    // the next case runs.
    const std::uint32_t result = c.call();
    // A failed expectation does not end the loop, so the name is what tells the cases apart in the
    // output.
    EXPECT_NE(result, 0u) << c.name;
    EXPECT_EQ(Text(result), c.text) << c.name;
  }
}

}  // namespace
}  // namespace trbtest
