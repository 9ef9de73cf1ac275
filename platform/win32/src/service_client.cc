// The device provider that reaches the machine service, the process's
// default one, and the hooks the rest of the layer asks.
#include <cstdlib>
#include <cstring>

#include "service_client_internal.h"

namespace trbwin32 {

using trbservice::DecodeBody;
using trbservice::EncodeName;
using trbservice::MessageType;
using trbservice::OpenReply;
using trbservice::OpenRequest;

namespace {

// Unset counts as on, and so does any text but the four lower-case spellings below: "off" turns it
// off, "OFF" leaves it on.
bool AutoStartFromEnvironment() {
  const char* value = std::getenv(platform::kServiceAutoStartVariable);
  if (value == nullptr) return true;
  return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "no") == 0 ||
           std::strcmp(value, "off") == 0 || std::strcmp(value, "false") == 0);
}

// The default provider reads its settings from the environment at every
// connection, so a process can change them (trbdaq --hive) before it opens.
class DefaultServiceClient : public ServiceClient {
 public:
  // The unset path makes Connection() look up the socket and the environment variable anew each
  // time; auto_start alone does not settle the matter here.
  DefaultServiceClient()
      : ServiceClient({.socket_path = "", .auto_start = true, .start_arguments = {}}) {}
};

ServiceClient& DefaultClient() {
  static ServiceClient* client = new DefaultServiceClient;  // devices may outlive main
  return *client;
}

}  // namespace

ServiceClient::ServiceClient(platform::ServiceClientOptions options)
    : options_(std::move(options)) {}

// Never connects, so draining and event lookups cannot start a service. The caller's shared
// pointer keeps the connection usable even if another thread replaces it meanwhile.
std::shared_ptr<ServiceConnection> ServiceClient::live() {
  std::lock_guard lock(mutex_);
  if (connection_ && connection_->alive()) return connection_;
  return nullptr;
}

// The mutex stays held while connecting and starting, so two threads opening at once end up with
// one connection instead of starting two services.
std::shared_ptr<ServiceConnection> ServiceClient::Connection(DWORD* error) {
  std::lock_guard lock(mutex_);
  if (connection_ && connection_->alive()) return connection_;
  connection_.reset();
  std::string path = options_.socket_path;
  if (path.empty()) {
    path = platform::ServiceSocketPath(error);
    if (path.empty()) return nullptr;
  }
  std::shared_ptr<ServiceConnection> link = ServiceConnection::Connect(path, error);
  // The environment has a say only when no socket path was given: with an explicit path,
  // options_.auto_start decides alone.
  const bool auto_start =
      options_.auto_start && (!options_.socket_path.empty() || AutoStartFromEnvironment());
  if (!link && auto_start) {
    std::string message;
    // If the start fails, *error still holds what the first Connect() reported.
    if (platform::StartService(path, options_.start_arguments, &message) == ERROR_SUCCESS) {
      link = ServiceConnection::Connect(path, error);
    }
  }
  connection_ = link;
  return link;
}

std::unique_ptr<platform::KernelDevice> ServiceClient::Open(std::string_view name, DWORD access,
                                                            DWORD* error) {
  OpenRequest request{};
  request.access = access;
  if (!EncodeName(name, request.name, &request.name_length)) {
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // A connection whose service has gone is found out by its first request:
  // then once more, with a new connection (and service).
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<ServiceConnection> link = Connection(error);
    if (!link) return nullptr;
    std::vector<std::uint8_t> reply;
    const DWORD sent = link->Call(Encode(MessageType::kOpen, 0, request), -1, &reply);
    // Call() has marked the connection lost before it returns this, so the next Connection() makes
    // a new one. Other errors are not retried.
    if (sent == ERROR_DEVICE_NOT_CONNECTED) continue;
    const std::optional<OpenReply> answer =
        sent == ERROR_SUCCESS ? DecodeBody<OpenReply>(reply.data(), reply.size()) : std::nullopt;
    if (!answer) {
      *error = sent != ERROR_SUCCESS ? sent : ERROR_INVALID_DATA;
      return nullptr;
    }
    if (answer->error != ERROR_SUCCESS) {
      *error = answer->error;
      return nullptr;
    }
    *error = ERROR_SUCCESS;
    // The device shares ownership of the connection, so its handle stays tied to the service that
    // issued it even after this client reconnects.
    return MakeRemoteDevice(std::move(link), answer->handle);
  }
  *error = ERROR_DEVICE_NOT_CONNECTED;
  return nullptr;
}

bool ServiceClient::OpenEvent(std::string_view name, HANDLE* handle) {
  std::shared_ptr<ServiceConnection> link = live();
  return link != nullptr && link->OpenEvent(name, handle);
}

// Holds for any ServiceClient, whether the default or an installed one; with another kind of
// provider the cast gives null.
bool DevicesAreRemote() { return dynamic_cast<ServiceClient*>(EffectiveProvider()) != nullptr; }

void DrainServiceNotifications() {
  if (auto* client = dynamic_cast<ServiceClient*>(EffectiveProvider())) {
    // live() has released the client's mutex by now, so applying notifications does not hold up an
    // open.
    if (std::shared_ptr<ServiceConnection> link = client->live()) link->Drain();
  }
}

platform::DeviceProvider& DefaultDeviceProvider() { return DefaultClient(); }

}  // namespace trbwin32

namespace platform {

WIN32_API std::unique_ptr<DeviceProvider> MakeServiceClient(ServiceClientOptions options) {
  return std::make_unique<trbwin32::ServiceClient>(std::move(options));
}

}  // namespace platform
