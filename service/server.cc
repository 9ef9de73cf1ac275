/*
 * Serves clients on a Unix-domain socket, with one thread that accepts and one thread per
 * connection. Each connection thread owns a Session, which answers requests, and also flushes that
 * client's queued notifications. The mutex guards the connection list; a thread marks its
 * connection finished as its last step, and the accept loop or Stop then joins and frees it.
 */
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "session.h"
#include "socket_io.h"

namespace trbservice {

namespace {

// A client that takes no reply for this long is cut off.
constexpr int kSendTimeoutSeconds = 10;

bool PeerTrusted(int fd, ucred* cred) {
  socklen_t length = sizeof *cred;
  // The kernel supplies these credentials, so they do not depend on what the client says. The
  // service's own effective user and root are accepted.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &length) != 0) return false;
  return cred->uid == geteuid() || cred->uid == 0;
}

}  // namespace

struct Server::Connection {
  ~Connection() {
    // Join before closing: the thread still uses both descriptors until it ends.
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
    if (wake >= 0) close(wake);
  }
  int fd = -1;
  int wake = -1;  // eventfd: a notification is queued
  std::uint32_t pid = 0;
  std::atomic<bool> finished{false};
  std::thread thread;
};

Server::Server(platform::DeviceProvider& devices, Options options)
    : devices_(devices), options_(std::move(options)) {}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = options_.socket_path;
  // The path must leave room for the terminating zero: with Linux's 108-byte sun_path the longest
  // accepted path has 107 bytes.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = "socket path too long or empty: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // A socket file left by a service that died answers nobody: replace it.
  struct stat st;
  // lstat does not follow a symbolic link, so only a socket itself is ever removed; with another
  // kind of file there, bind fails and the file stays.
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const bool answered =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (answered) {
      *error = "a machine service already answers at " + path;
      close(listen_fd_);
      listen_fd_ = -1;
      return false;
    }
    unlink(path.c_str());
  }
  // The mode is set before listen, so nobody can connect while wider permissions hold.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listen_fd_, 64) != 0) {
    *error = "cannot listen at " + path + ": " + std::strerror(errno);
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    *error = "no pipe";
    return false;
  }
  // Observing starts before the acceptor, so changes already reach the hub when the first client
  // subscribes.
  platform::SetNamedEventObserver(&events_);
  started_ = std::chrono::steady_clock::now();
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::Stop() {
  // The exchange lets one caller through, so the destructor's call after an explicit Stop does
  // nothing.
  if (listen_fd_ < 0 || stopping_.exchange(true)) return;
  const char byte = 0;
  (void)!write(stop_pipe_[1], &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    // The list is taken out under the lock but joined outside it: a connection thread answering a
    // status request needs mutex_ in clients(), and joining with it held would deadlock. The
    // shutdown wakes threads waiting in poll.
    connections.swap(connections_);
    for (auto& c : connections) shutdown(c->fd, SHUT_RDWR);
  }
  connections.clear();  // joins each
  platform::SetNamedEventObserver(nullptr);
  unlink(options_.socket_path.c_str());
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  listen_fd_ = -1;
}

std::size_t Server::clients() {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Ended connections stay listed until the next accept reaps them, so they are skipped: three
  // entries with one finished count as two.
  for (auto& c : connections_) n += c->finished ? 0 : 1;
  return n;
}

void Server::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((p[1].revents & POLLIN) != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    if (!PeerTrusted(fd, &cred)) {
      close(fd);
      continue;
    }
    timeval timeout{kSendTimeoutSeconds, 0};
    // Replies are sent blocking; after this timeout the send fails and Serve ends the connection.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    connection->pid = static_cast<std::uint32_t>(cred.pid);
    Connection* raw = connection.get();
    std::lock_guard lock(mutex_);
    // Connections that ended are reaped here.
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Erasing joins the thread while mutex_ is held, which is short because a finished thread
      // has nothing left to do.
      if ((*it)->finished) {
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

void Server::Serve(Connection* connection) {
  {
    Session::Hooks hooks;
    hooks.status = [this] { return StatusText(); };
    // May run on any thread that sends a notification, with the notifier's lock held; the eventfd
    // is non-blocking, so the write cannot stall it.
    hooks.wake = [wake = connection->wake] {
      const std::uint64_t one = 1;
      (void)!write(wake, &one, sizeof one);
    };
    Session session(devices_, events_, std::move(hooks));
    std::uint8_t buffer[kMaxMessageSize];
    for (;;) {
      Notifier* notifier = session.notifier();
      const bool flush = notifier != nullptr && notifier->queued();
      // poll ignores an entry with a negative descriptor. POLLOUT is asked for only with messages
      // queued, as a writable socket would otherwise make the loop spin; one queued after the
      // check wakes poll through the eventfd.
      pollfd p[3] = {
          {connection->fd, POLLIN, 0},
          {connection->wake, POLLIN, 0},
          {notifier != nullptr ? notifier->fd() : -1, static_cast<short>(flush ? POLLOUT : 0), 0}};
      if (poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if ((p[1].revents & POLLIN) != 0) {
        // Reading resets the counter, merging several wakes into one. It comes before Flush, so a
        // message queued later signals again.
        std::uint64_t count;
        (void)!read(connection->wake, &count, sizeof count);
      }
      if (notifier != nullptr) {
        notifier->Flush();
        if (notifier->broken()) break;
      }
      if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      int fd = -1;
      const ssize_t n = ReceiveMessage(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT, &fd);
      if (n == -EAGAIN) continue;
      if (n <= 0) {
        // A descriptor that came with a failed receive never reaches the session, so it is closed
        // here.
        if (fd >= 0) close(fd);
        break;
      }
      std::optional<std::vector<std::uint8_t>> reply =
          session.Handle(buffer, static_cast<std::size_t>(n), fd);
      if (!reply || SendMessage(connection->fd, reply->data(), reply->size()) != 0) break;
      // Called after the reply is sent, on this connection's thread. Stop joins this thread, so
      // the callback must leave calling Stop to another one.
      if (session.shutdown_requested() && options_.on_stop_request) options_.on_stop_request();
    }
    // The session goes here: the client's handles are closed.
  }
  // The descriptor is closed only when the connection is reaped, so this lets the client see the
  // end at once.
  shutdown(connection->fd, SHUT_RDWR);
  connection->finished = true;
}

std::string Server::StatusText() {
  nlohmann::json status = nlohmann::json::object();
  if (options_.status) {
    // Text that does not parse gives a discarded value instead of an exception, and the next check
    // replaces it with an empty object.
    status = nlohmann::json::parse(options_.status(), nullptr, /*allow_exceptions=*/false);
    if (!status.is_object()) status = nlohmann::json::object();
  }
  status["pid"] = getpid();
  status["socket"] = options_.socket_path;
  status["uptime_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  status["clients"] = clients();
  return status.dump();
}

}  // namespace trbservice
