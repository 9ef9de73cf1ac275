#include <iostream>

#include "command.h"
#include "core/settings_store.h"
#include "error_text.h"
#include "units.h"

namespace trbdaq {

std::atomic<bool> g_interrupted{false};

OpenDevice::OpenDevice(Context& context, std::uint32_t device_number) : number_(device_number) {
  result_ = context.session.OpenDevice(device_number, &handle_);
  if (result_ == 0) return;
  std::string hint;
  if (CodeOf(result_) == ErrNoConfiguration) {
    hint = "device " + std::to_string(device_number) + " is not configured (trbdaq config " +
           std::to_string(device_number) + " --board ...)";
  } else if (CodeOf(result_) == ErrKernelOpen) {
    hint =
        "no card answers as device " + std::to_string(device_number) + " (is it in the scenario?)";
  }
  context.err << "trbdaq: " << DescribeResult(result_, hint) << "\n";
}

// The session closes its devices when it ends.
OpenDevice::~OpenDevice() = default;

std::uint32_t OpenDevice::board_id() const {
  qel::CurrentDeviceNumber = number_;
  qel::DeviceSettings settings;
  if (qel::ReadDeviceSettings(&settings) != 0) return 0;
  return settings.board_id;
}

int Fail(Context& context, std::uint32_t result, const std::string& detail) {
  context.err << "trbdaq: " << DescribeResult(result, detail) << "\n";
  return kExitDriverError;
}

std::uint32_t DeviceNumberArg(const Args& args) {
  return ParseUnsigned(args.Positional(0, "device number"), "device number");
}

}  // namespace trbdaq
