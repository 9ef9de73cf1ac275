// trbdaq show: a device's stored settings and the card's feature descriptor.

#include "command.h"
#include "core/settings_store.h"
#include "settings_view.h"

namespace trbdaq {
namespace {

int RunShow(Context& context, const Args& args) {
  const std::uint32_t n = DeviceNumberArg(args);
  qel::CurrentDeviceNumber = n;
  qel::DeviceSettings s{};
  const std::uint32_t read = qel::ReadDeviceSettings(&s);
  if (read != 0 || s.board_id == 0) {
    context.err << "trbdaq: device " << n << " is not configured in " << context.session.hive_path()
                << "\n";
    return kExitDriverError;
  }
  Json view = SettingsView(n, s);
  context.out.Object(view);
  return kExitOk;
}

}  // namespace

int RunShowCommand(Context& context, const Args& args) { return RunShow(context, args); }

}  // namespace trbdaq
