// The service client inside the platform: the device provider that reaches
// the machine service, its connection, and the hooks the rest of the layer
// calls (global memory asks whether blocks must be shared; waits drain the
// service's notifications before they look at their objects).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kernel_objects.h"
#include "platform/service_client.h"
#include "protocol.h"

namespace trbwin32 {

// One connection to a service: requests on one socket, notifications on the
// other (see protocol.h). Every member may be called from any thread.
class ServiceConnection : public std::enable_shared_from_this<ServiceConnection> {
 public:
  // Connects and says hello; null with *error (kErrorServiceNotActive when
  // nothing answers at `socket_path`).
  static std::shared_ptr<ServiceConnection> Connect(const std::string& socket_path, DWORD* error);
  ~ServiceConnection();
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  bool alive() const { return alive_.load(); }

  // One request (its id filled in here) and its reply, with the
  // notifications sent before the reply applied. `fd` (when >= 0) goes
  // along. ERROR_DEVICE_NOT_CONNECTED when the connection is or becomes
  // lost; ERROR_INVALID_DATA when the reply is not the request's.
  DWORD Call(std::vector<std::uint8_t> request, int fd, std::vector<std::uint8_t>* reply);
  // Hands arena segment `segment` to the service unless already done.
  DWORD ShareSegment(std::uint32_t segment);

  // A kept operation: `pending` completes when the service's completion
  // arrives; `bounce` (when not null, an arena block) is copied to
  // `copy_to` first and freed. `owner` names the device handle.
  struct KeptOperation {
    std::shared_ptr<platform::PendingIo> pending;
    const void* owner = nullptr;
    void* bounce = nullptr;
    void* copy_to = nullptr;
    std::size_t size = 0;
  };
  std::uint32_t Keep(KeptOperation operation);
  // Takes a kept operation back (the service did not keep it after all);
  // none when its completion has already been applied.
  std::optional<KeptOperation> Take(std::uint32_t operation);
  // A device handle closed: forgets whatever it still kept.
  void ForgetAllOf(const void* owner);

  // A mirror of the service's named event `name`: true with *handle (or
  // false: the service has no such event).
  bool OpenEvent(std::string_view name, HANDLE* handle);

  // Applies the notifications already sent (without blocking).
  void Drain();

 private:
  class EventLink;
  ServiceConnection(int request_fd, int event_fd);
  void ReaderLoop();
  // With read_mutex_ held: receives and applies one notification; false
  // when none is there (or the channel failed).
  bool ReceiveOne(bool block);
  void Apply(const std::uint8_t* data, std::size_t size);
  void Lose();

  const int request_fd_;
  const int event_fd_;
  std::atomic<bool> alive_{true};
  std::mutex request_mutex_;  // one request at a time
  std::uint32_t next_request_ = 0;
  std::mutex read_mutex_;  // the notification channel's reader
  std::uint64_t applied_ = 0;
  std::mutex state_mutex_;  // what follows
  std::vector<std::uint32_t> shared_segments_;
  std::uint32_t next_operation_ = 0;
  std::map<std::uint32_t, KeptOperation> kept_;
  std::uint32_t next_event_ = 0;
  std::map<std::uint32_t, std::weak_ptr<EventObject>> mirrors_;
  std::map<std::string, std::uint32_t, std::less<>> mirror_names_;
  // The reader thread detaches itself when the connection is lost, so a
  // connection kept to the end of the process (the default client's) leaves
  // no finished thread unjoined; the destructor joins it otherwise.
  std::mutex reader_mutex_;
  bool closing_ = false;
  std::thread reader_;
};

// The device provider over the service: connects (or starts a service) at
// the first open and again after a lost connection.
class ServiceClient : public platform::DeviceProvider {
 public:
  explicit ServiceClient(platform::ServiceClientOptions options);
  std::unique_ptr<platform::KernelDevice> Open(std::string_view name, DWORD access,
                                               DWORD* error) override;
  bool OpenEvent(std::string_view name, HANDLE* handle) override;

  // The present connection when it is alive, else null.
  std::shared_ptr<ServiceConnection> live();

 private:
  std::shared_ptr<ServiceConnection> Connection(DWORD* error);

  platform::ServiceClientOptions options_;
  std::mutex mutex_;
  std::shared_ptr<ServiceConnection> connection_;
};

// The provider CreateFileA uses: the installed one, else the process's
// default service client (DefaultDeviceProvider).
platform::DeviceProvider* EffectiveProvider();
platform::DeviceProvider& DefaultDeviceProvider();
// Whether the process's devices are the service's (global memory then comes
// from the shared arena).
bool DevicesAreRemote();
// Before a wait looks at its objects: applies what the service has sent.
void DrainServiceNotifications();

// The service's ends of the client: the device handle over a connection.
std::unique_ptr<platform::KernelDevice> MakeRemoteDevice(std::shared_ptr<ServiceConnection> link,
                                                         std::uint32_t handle);

// The private folder of the services' sockets, created when missing; "" with
// *error when it is unsafe.
std::string ServiceDirectory(DWORD* error);

}  // namespace trbwin32
