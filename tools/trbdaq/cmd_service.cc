// trbdaq service status|start|stop|restart [--scenario FILE]: the machine
// service that holds the simulated cards for every program (its cards,
// scenario, uptime and clients; starting it with a scenario; stopping it,
// after which the cards' state is gone as after a power cycle).

#include "command.h"
#include "platform/service_client.h"

namespace trbdaq {
namespace {

// The service's state as a JSON object, or null when none answers.
Json Status(const std::string& socket) {
  std::string text;
  // Any nonzero result counts as no service, whatever its cause.
  if (platform::QueryServiceStatus(socket, &text) != 0) return nullptr;
  // The false turns off exceptions: malformed text gives a discarded value, which is not an
  // object, so the caller sees null just as when nothing answers.
  Json status = Json::parse(text, nullptr, false);
  return status.is_object() ? status : Json(nullptr);
}

// Needs an object, so callers rule out null first. Keys the service did not send are left out
// rather than shown empty.
void Show(Context& context, const Json& status) {
  Json shown = Json::object();
  shown["state"] = "running";
  for (const char* key :
       {"pid", "socket", "hive", "scenario", "uptime_s", "clients", "open_handles"}) {
    if (status.contains(key)) shown[key] = status[key];
  }
  Json cards = Json::array();
  for (const Json& card : status.value("cards", Json::array())) {
    char base[16];
    // A missing field falls back to its default, so a full card reads "0: TRB-621 at 0x300" and
    // one without a model "0: ? at 0x300".
    std::snprintf(base, sizeof base, "0x%X", card.value("base", 0u));
    cards.push_back(std::to_string(card.value("device", 0u)) + ": " +
                    card.value("model", std::string("?")) + " at " + base);
  }
  shown["cards"] = cards;
  context.out.Object(shown);
}

int Start(Context& context, const std::string& socket, const Args& args) {
  std::vector<std::string> arguments;
  if (auto scenario = args.Option("scenario")) arguments = {"--scenario", *scenario};
  std::string message;
  if (platform::StartService(socket, arguments, &message) != 0) {
    context.err << "trbdaq: the machine service did not start: " << message << "\n";
    return kExitDriverError;
  }
  // The status is asked for anew, since the one RunService holds was taken before the start. A
  // service that started but stays silent is reported as a failure.
  const Json status = Status(socket);
  if (status.is_null()) {
    context.err << "trbdaq: the machine service started but does not answer at " << socket << "\n";
    return kExitDriverError;
  }
  Show(context, status);
  return kExitOk;
}

int RunService(Context& context, const Args& args) {
  const std::string& action = args.Positional(0, "status, start, stop or restart");
  DWORD error = 0;
  const std::string socket = platform::ServiceSocketPath(&error);
  if (socket.empty()) {
    context.err << "trbdaq: the folder for the service's socket is not private to this user\n";
    return kExitDriverError;
  }
  // One snapshot, taken before the action is looked at, decides every branch below.
  const Json status = Status(socket);
  if (action == "status") {
    if (status.is_null()) {
      context.out.Object(
          {{"state", "not running"}, {"socket", socket}, {"hive", context.session.hive_path()}});
      return kExitOk;
    }
    Show(context, status);
    return kExitOk;
  }
  if (action == "start") {
    if (!status.is_null()) {
      // Starting a running service succeeds and shows it, but a scenario is taken only at start,
      // so asking for one here is an error.
      if (args.Option("scenario")) {
        context.err << "trbdaq: the machine service already runs; restart it for a scenario\n";
        return kExitDriverError;
      }
      Show(context, status);
      return kExitOk;
    }
    return Start(context, socket, args);
  }
  if (action == "stop" || action == "restart") {
    // With nothing running StopService is skipped, so stop succeeds and restart acts as a plain
    // start.
    if (!status.is_null() && platform::StopService(socket) != 0) {
      context.err << "trbdaq: the machine service did not stop\n";
      return kExitDriverError;
    }
    // Only this command's --scenario is passed on; a restart without it does not carry over the
    // scenario shown by the earlier status.
    if (action == "restart") return Start(context, socket, args);
    context.out.Object({{"state", "stopped"}, {"socket", socket}});
    return kExitOk;
  }
  throw UsageError("service: \"" + action + "\" is not status, start, stop or restart");
}

}  // namespace

int RunServiceCommand(Context& context, const Args& args) { return RunService(context, args); }

}  // namespace trbdaq
