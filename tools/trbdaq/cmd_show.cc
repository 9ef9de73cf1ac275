// trbdaq show: a device's stored settings and the card's feature descriptor.

#include <cstring>

#include "command.h"
#include "settings_view.h"

namespace trbdaq {
namespace {

int RunShow(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  QelDeviceSettings s{};
  // The stored settings are the one thing this command cannot do without; failing to read them
  // ends it, with the hive's path as the hint.
  if (const std::uint32_t read = QelReadSettings(n, &s); read != 0) {
    return Fail(context, read, "the hive is " + context.session.hive_path());
  }
  Json view = SettingsView(n, s);
  // The card's feature descriptor, as a generic host learns it.
  OpenDevice device(context, n);
  // A card that does not open is no failure here: OpenDevice has put its message on stderr, and
  // the settings are still printed with exit code 0, just without "features".
  if (device.ok()) {
    DeviceFeatures features{};
    if (DeviceGetFeatures(device.handle(), &features, 0) == 0) {
      Json descriptor;
      // The strnlen bound keeps the read inside the field when the text fills all 8 characters and
      // has no terminator. The library name and the range labels are read the same way.
      descriptor["version"] = std::string(features.version, strnlen(features.version, 8));
      descriptor["library"] =
          std::string(features.library_name, strnlen(features.library_name, 16));
      descriptor["ad_inputs"] = std::to_string(features.ad_single_ended) + " single-ended / " +
                                std::to_string(features.ad_differential) + " differential";
      descriptor["ad_bits"] = features.ad_bits;
      descriptor["ao_channels"] = features.ao_channels;
      descriptor["da_bits"] = features.da_bits;
      descriptor["digital_lines"] =
          std::to_string(features.di_lines) + " in / " + std::to_string(features.do_lines) + " out";
      descriptor["programmable_ports"] = features.programmable_ports != 0;
      descriptor["counters"] = features.counters;
      Json ranges = Json::array();
      // Bounded by 16 as well as by the reported count, so that a larger count cannot run past the
      // entries read here.
      for (std::uint32_t i = 0; i < features.range_count && i < 16; ++i) {
        const RangeEntry& r = features.ranges[i];
        ranges.push_back(std::to_string(r.gain_code) + ": " +
                         std::string(r.label, strnlen(r.label, 16)));
      }
      descriptor["input_ranges"] = ranges;
      view["features"] = descriptor;
    }
  }
  context.out.Object(view);
  return kExitOk;
}

}  // namespace

int RunShowCommand(Context& context, const Args& args) { return RunShow(context, args); }

}  // namespace trbdaq
