// The machine service from a client's side: where its socket is, how it is
// started, and the device provider that reaches it.
//
// With no in-process device provider installed, CreateFileA("\\.\QELTRBSn")
// goes to the machine service (trbsimd), which owns the simulated cards of
// the system and serves their kernel devices to every program. When no
// service answers, the platform starts one (unless TRB_SERVICE_AUTOSTART=0)
// and waits until it listens. Its socket:
//   $TRB_SERVICE_SOCKET when set, else
//   $XDG_RUNTIME_DIR/trb/trbsimd-<hive>.sock, where <hive> is 8 hex digits
//   naming the registry hive this process uses (one service per hive), or
//   /tmp/trb-<uid>/trbsimd-<hive>.sock without XDG_RUNTIME_DIR.
// The folder is created private (0700) and must belong to the user; the
// socket is 0600 and the service serves only its own user and root.
//
// A service that cannot be reached makes the open fail with
// ERROR_SERVICE_NOT_ACTIVE; one that goes away makes every request on its
// handles fail with ERROR_DEVICE_NOT_CONNECTED and completes their kept
// operations with it; the next open reaches (or starts) a new service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel_device.h"
#include "win32/types.h"

namespace platform {

inline constexpr const char* kServiceSocketVariable = "TRB_SERVICE_SOCKET";
inline constexpr const char* kServiceAutoStartVariable = "TRB_SERVICE_AUTOSTART";
inline constexpr const char* kServiceProgramVariable = "TRB_SERVICE_PROGRAM";

// The service has not been started (and auto-start is off or failed).
inline constexpr DWORD kErrorServiceNotActive = ERROR_SERVICE_NOT_ACTIVE;

struct ServiceClientOptions {
  std::string socket_path;                   // empty: ServiceSocketPath() at each connection
  bool auto_start = true;                    // start a service when none answers
  std::vector<std::string> start_arguments;  // more arguments for a started service
};

// A provider whose devices are the service's. Install it with
// SetDeviceProvider; the process's default (no provider installed) is one
// with the environment's settings.
WIN32_API std::unique_ptr<DeviceProvider> MakeServiceClient(ServiceClientOptions options);

// The socket path for this process's hive (see above). Creates the private
// folder; "" with *error set (ERROR_ACCESS_DENIED) when the folder exists
// but is not the user's own and private.
WIN32_API std::string ServiceSocketPath(DWORD* error = nullptr);

// The service program: $TRB_SERVICE_PROGRAM, else beside the installed
// library (<prefix>/libexec/trb/trbsimd), else the build tree's. "" when
// none exists.
WIN32_API std::string ServiceProgramPath();

// Starts a service for `socket_path` and this process's hive, detached from
// this process, and waits (up to 10 s) until it answers. `arguments` go to
// the program as well (e.g. "--scenario", FILE). Returns 0, or
// kErrorServiceNotActive with `message` saying why.
WIN32_API DWORD StartService(const std::string& socket_path,
                             const std::vector<std::string>& arguments, std::string* message);

// One request to the service at `socket_path`, without opening a device.
// Return 0 or a system error (kErrorServiceNotActive when none answers).
WIN32_API DWORD QueryServiceStatus(const std::string& socket_path, std::string* json);
// Asks the service to stop and waits (up to 10 s) until it has gone.
WIN32_API DWORD StopService(const std::string& socket_path);

}  // namespace platform
