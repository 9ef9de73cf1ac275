/*
 * Opens devices for the commands and reports library failures in one form. The OpenDevice
 * constructor prints its own failure through Fail, so a command that finds ok() false only returns
 * the exit code. Its queries fetch the descriptor anew on each call.
 */
#include <iostream>

#include "command.h"
#include "units.h"

namespace trbdaq {

std::atomic<bool> g_interrupted{false};

OpenDevice::OpenDevice(Context& context, std::uint32_t device_number) : number_(device_number) {
  result_ = context.session.OpenDevice(device_number, &handle_);
  if (result_ == 0) return;
  std::string hint;
  // The result also carries the device number, so the bare code is taken out before comparing.
  if (QEL_ERROR_CODE(result_) == ErrNoConfiguration) {
    hint = "device " + std::to_string(device_number) + " is not configured (trbdaq config " +
           std::to_string(device_number) + " --board ...)";
  } else if (QEL_ERROR_CODE(result_) == ErrKernelOpen) {
    hint =
        "no card answers as device " + std::to_string(device_number) + " (is it in the scenario?)";
  }
  Fail(context, result_, hint);
}

std::uint32_t OpenDevice::board_id() const { return features().board_id; }

DeviceFeatures OpenDevice::features() const {
  DeviceFeatures features{};
  // Cleared again after a failed call, so that callers get all zeros and not a half-filled
  // descriptor.
  if (handle_ == 0 || DeviceGetFeatures(handle_, &features, 0) != 0) features = DeviceFeatures{};
  return features;
}

std::uint16_t OpenDevice::analog_inputs() const {
  const DeviceFeatures f = features();
  QelDeviceSettings s{};
  QelReadSettings(number_, &s);
  // A nonzero chan_config means differential inputs.
  return s.chan_config != 0 ? f.ad_differential : f.ad_single_ended;
}

std::string ResultText(std::uint32_t result) {
  char text[512];
  QelResultText(result, text, sizeof(text));
  return text;
}

int Fail(Context& context, std::uint32_t result, const std::string& hint) {
  context.err << "trbdaq: " << ResultText(result);
  if (!hint.empty()) context.err << ": " << hint;
  context.err << "\n";
  return kExitDriverError;
}

std::uint32_t DeviceNumberArg(const Args& args) {
  return ParseUnsigned(args.Positional(0, "device number"), "device number");
}

}  // namespace trbdaq
