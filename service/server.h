// The machine service's server: serves the kernel devices of a device
// provider (the simulated machine's kernel driver) to client processes over
// a Unix-domain socket (protocol.h).
//
// The socket is created 0600 in a folder the caller chose (the platform's
// private folder); a client whose peer credentials are neither this user's
// nor root's is turned away. Each client gets a connection thread that
// handles its requests one at a time and flushes its notifications; a
// client that goes away is cleaned up as if it had closed its handles.
// Named events of the provider's devices reach clients through the event
// hub, installed as the platform's named-event observer while the server
// runs (one server per process).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "event_hub.h"
#include "platform/kernel_device.h"

namespace trbservice {

class Server {
 public:
  struct Options {
    std::string socket_path;
    // Extra members of the status reply's JSON object (cards, scenario...).
    std::function<std::string()> status;
    // Called (on a connection thread) when a client asked for a stop.
    std::function<void()> on_stop_request;
  };

  Server(platform::DeviceProvider& devices, Options options);
  // Stops first.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens (replacing a stale socket file nobody answers on) and
  // starts accepting. False with *error saying why.
  bool Start(std::string* error);
  // Stops accepting, ends every connection (cleaning up its client's
  // handles) and removes the socket file. Idempotent.
  void Stop();

  std::size_t clients();
  const std::string& socket_path() const { return options_.socket_path; }

 private:
  struct Connection;
  void AcceptLoop();
  void Serve(Connection* connection);
  std::string StatusText();

  platform::DeviceProvider& devices_;
  Options options_;
  EventHub events_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace trbservice
