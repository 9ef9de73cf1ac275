// The client's connection to the machine service (protocol.h): requests and
// replies on one socket, notifications (completions of kept operations,
// states of mirrored events) on a second, read by a thread of the
// connection and, before every wait, by the waiting thread itself.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/time_source.h"
#include "service_client_internal.h"
#include "shared_arena.h"
#include "socket_io.h"

namespace trbwin32 {

using trbservice::CompletionNote;
using trbservice::DecodeBody;
using trbservice::DecodeHeader;
using trbservice::EncodeName;
using trbservice::ErrorReply;
using trbservice::EventNote;
using trbservice::EventRequest;
using trbservice::Header;
using trbservice::HelloReply;
using trbservice::HelloRequest;
using trbservice::kMaxEvents;
using trbservice::kMaxMessageSize;
using trbservice::MessageType;
using trbservice::NameRequest;
using trbservice::ReceiveMessage;
using trbservice::SegmentRequest;
using trbservice::SendMessage;

namespace {

// A request that gets no reply within this long counts as a lost service.
constexpr int kReplyTimeoutSeconds = 30;

void SetReceiveTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Whether the peer of `fd` is this user or root.
bool PeerTrusted(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  // The kernel supplies these credentials, not the peer; if they cannot be had, the connection is
  // refused.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == geteuid() || cred.uid == 0;
}

}  // namespace

// The service's side of a mirrored event, as the event layer sees it.
class ServiceConnection::EventLink : public RemoteEvent {
 public:
  // Weak, because an event handle may outlive the connection: a shared pointer here would keep the
  // sockets and the reader thread going until the last mirror went.
  EventLink(std::weak_ptr<ServiceConnection> connection, std::uint32_t event)
      : connection_(std::move(connection)), event_(event) {}
  void Set() override { Send(MessageType::kSetEvent, 0); }
  void Reset(std::uint64_t generation) override { Send(MessageType::kResetEvent, generation); }
  void Closed() override {
    if (auto connection = connection_.lock()) {
      {
        // The lock ends before Send(): its Call() may apply notifications, which take state_mutex_
        // again. The names are searched by value since that map is keyed by name, not by event
        // number.
        std::lock_guard lock(connection->state_mutex_);
        connection->mirrors_.erase(event_);
        std::erase_if(connection->mirror_names_,
                      [this](const auto& entry) { return entry.second == event_; });
      }
      Send(MessageType::kCloseEvent, 0);
    }
  }

 private:
  void Send(MessageType type, std::uint64_t generation) {
    auto connection = connection_.lock();
    // With the connection lost there is nobody to tell, and the call does nothing. A failed
    // request is dropped as well, as these overrides return no error.
    if (!connection || !connection->alive()) return;
    std::vector<std::uint8_t> reply;
    connection->Call(Encode(type, 0, EventRequest{event_, 0, generation}), -1, &reply);
  }

  std::weak_ptr<ServiceConnection> connection_;
  std::uint32_t event_;
};

ServiceConnection::ServiceConnection(int request_fd, int event_fd)
    : request_fd_(request_fd), event_fd_(event_fd) {}

std::shared_ptr<ServiceConnection> ServiceConnection::Connect(const std::string& socket_path,
                                                              DWORD* error) {
  *error = platform::kErrorServiceNotActive;
  // *error was set up front and changes only on success, so each failure below, even a refused
  // hello, reports kErrorServiceNotActive.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its final zero, which the zeroed address supplies: where sun_path has
  // 108 bytes, 107 characters fit and 108 are refused.
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !PeerTrusted(fd)) {
    close(fd);
    return nullptr;
  }
  int pair[2];
  // The notification channel is a socket pair: pair[0] stays here and pair[1] travels to the
  // service with the hello.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    close(fd);
    return nullptr;
  }
  SetReceiveTimeout(fd, kReplyTimeoutSeconds);
  SetReceiveTimeout(pair[0], kReplyTimeoutSeconds);
  // From here the connection owns both descriptors and its destructor closes them, so the later
  // failure paths close neither.
  std::shared_ptr<ServiceConnection> connection(new ServiceConnection(fd, pair[0]));
  std::vector<std::uint8_t> reply;
  const DWORD sent = connection->Call(
      Encode(MessageType::kHello, 0, HelloRequest{static_cast<std::uint32_t>(getpid()), 0}),
      pair[1], &reply);
  // Our copy must go whether or not the hello worked: while it stayed open, pair[0] would not
  // report the end of the channel when the service exits.
  close(pair[1]);
  std::optional<HelloReply> hello;
  if (sent == ERROR_SUCCESS) hello = DecodeBody<HelloReply>(reply.data(), reply.size());
  if (!hello || hello->error != ERROR_SUCCESS) {
    connection->Lose();
    return nullptr;
  }
  {
    std::lock_guard lock(connection->reader_mutex_);
    // The thread gets a raw pointer, since a shared one would keep the connection from ever being
    // destroyed; the destructor joins it instead. Starting it under reader_mutex_ ensures reader_
    // is assigned before a loop that ends at once tries to detach it.
    connection->reader_ = std::thread([raw = connection.get()] { raw->ReaderLoop(); });
  }
  *error = ERROR_SUCCESS;
  return connection;
}

ServiceConnection::~ServiceConnection() {
  // Shutting down wakes the reader from its endless poll. The descriptors are closed only after
  // the join, so the thread cannot touch a number that has been reused.
  shutdown(request_fd_, SHUT_RDWR);
  shutdown(event_fd_, SHUT_RDWR);
  std::thread reader;
  {
    std::lock_guard lock(reader_mutex_);
    closing_ = true;
    // Moved out under the lock but joined outside it, because ReaderLoop() takes reader_mutex_ as
    // it ends.
    reader = std::move(reader_);
  }
  if (reader.joinable()) reader.join();
  Lose();
  close(request_fd_);
  close(event_fd_);
}

void ServiceConnection::Lose() {
  // Several threads may notice the loss together; the exchange lets one of them do the rest. The
  // sockets are only shut down, as others may still be using the descriptors.
  if (!alive_.exchange(false)) return;
  shutdown(request_fd_, SHUT_RDWR);
  shutdown(event_fd_, SHUT_RDWR);
  // Whatever the service kept will never complete: the waiters learn it now.
  std::map<std::uint32_t, KeptOperation> kept;
  {
    std::lock_guard lock(state_mutex_);
    // Emptied in one step, so a later Take() or completion finds nothing, and Complete() runs
    // without state_mutex_ held.
    kept.swap(kept_);
  }
  for (auto& [id, operation] : kept) {
    SharedArena::Get().Free(operation.bounce);
    operation.pending->Complete(ERROR_DEVICE_NOT_CONNECTED, 0);
  }
  platform::GetTimeSource().Notify();
}

// Callers must hold neither state_mutex_ nor the kernel lock: the notifications applied at the end
// take both.
DWORD ServiceConnection::Call(std::vector<std::uint8_t> request, int fd,
                              std::vector<std::uint8_t>* reply) {
  Header sent;
  std::memcpy(&sent, request.data(), sizeof sent);
  std::uint32_t notified = 0;
  {
    // Held from send to reply, so a thread cannot receive the answer to another's request.
    std::lock_guard lock(request_mutex_);
    if (!alive()) return ERROR_DEVICE_NOT_CONNECTED;
    sent.id = ++next_request_;
    std::memcpy(request.data(), &sent, sizeof sent);
    if (SendMessage(request_fd_, request.data(), request.size(), fd) != 0) {
      Lose();
      return ERROR_DEVICE_NOT_CONNECTED;
    }
    reply->resize(kMaxMessageSize);
    const ssize_t n = ReceiveMessage(request_fd_, reply->data(), reply->size());
    // Zero is a closed socket, negative an error or the time-out. A time-out must end the
    // connection too: its late reply would otherwise be read as the answer to the next request.
    if (n <= 0) {
      Lose();
      return ERROR_DEVICE_NOT_CONNECTED;
    }
    reply->resize(static_cast<std::size_t>(n));
    const std::optional<Header> header = DecodeHeader(reply->data(), reply->size());
    if (!header || header->id != sent.id || header->type != sent.type) {
      Lose();
      return ERROR_INVALID_DATA;
    }
    notified = header->notified;
  }
  // What the service did before it answered is visible when the call returns.
  std::lock_guard lock(read_mutex_);
  // With applied_ at 4 and notified at 6, two more are received here, or none if the reader thread
  // got to them first. A loss during this wait does not change the result, as the reply is already
  // in hand.
  while (alive() && applied_ < notified) {
    if (!ReceiveOne(/*block=*/true)) break;
  }
  return ERROR_SUCCESS;
}

DWORD ServiceConnection::ShareSegment(std::uint32_t segment) {
  {
    std::lock_guard lock(state_mutex_);
    for (std::uint32_t s : shared_segments_) {
      if (s == segment) return ERROR_SUCCESS;
    }
  }
  int fd = -1;
  std::uint64_t size = 0;
  if (!SharedArena::Get().Segment(segment, &fd, &size)) return ERROR_INVALID_PARAMETER;
  std::vector<std::uint8_t> reply;
  // Sent without state_mutex_, which Call() may need for applying a completion. The segment is
  // recorded only once the service has accepted it, so a failed attempt is repeated at the next
  // use.
  const DWORD sent =
      Call(Encode(MessageType::kAddSegment, 0, SegmentRequest{segment, 0, size}), fd, &reply);
  if (sent != ERROR_SUCCESS) return sent;
  const std::optional<ErrorReply> answer = DecodeBody<ErrorReply>(reply.data(), reply.size());
  if (!answer) return ERROR_INVALID_DATA;
  if (answer->error != ERROR_SUCCESS) return answer->error;
  std::lock_guard lock(state_mutex_);
  shared_segments_.push_back(segment);
  return ERROR_SUCCESS;
}

std::uint32_t ServiceConnection::Keep(KeptOperation operation) {
  std::lock_guard lock(state_mutex_);
  std::uint32_t id;
  do {
    // Zero is skipped because a request that keeps nothing carries it as its operation. After
    // 4294967295 the counter wraps to 0 and goes on to 1, or to the next number not in use.
    id = ++next_operation_;
  } while (id == 0 || kept_.count(id) != 0);
  kept_.emplace(id, std::move(operation));
  return id;
}

// Take() and Apply() both remove the entry under state_mutex_, so exactly one of them gets the
// operation and its bounce block, and the block is not freed twice.
std::optional<ServiceConnection::KeptOperation> ServiceConnection::Take(std::uint32_t operation) {
  std::lock_guard lock(state_mutex_);
  auto it = kept_.find(operation);
  if (it == kept_.end()) return std::nullopt;
  KeptOperation taken = std::move(it->second);
  kept_.erase(it);
  return taken;
}

void ServiceConnection::ForgetAllOf(const void* owner) {
  std::vector<void*> bounces;
  {
    std::lock_guard lock(state_mutex_);
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->second.owner == owner) {
        bounces.push_back(it->second.bounce);
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (void* bounce : bounces) SharedArena::Get().Free(bounce);
}

bool ServiceConnection::OpenEvent(std::string_view name, HANDLE* handle) {
  NameRequest request{};
  if (!EncodeName(name, request.name, &request.name_length)) return false;
  std::shared_ptr<EventObject> mirror;
  {
    std::lock_guard lock(state_mutex_);
    auto known = mirror_names_.find(name);
    // The weak pointer may have expired, which leaves mirror null and leads to a new one below.
    if (known != mirror_names_.end()) mirror = mirrors_[known->second].lock();
  }
  if (mirror) {
    std::lock_guard lock(KernelLock());
    // A count of zero means the last handle is closed though something still holds the object. It
    // is not revived, as its close goes to the service; a new mirror is made.
    if (mirror->handle_count > 0) {
      *handle = InsertHandleLocked(mirror);
      ++mirror->handle_count;
      return true;
    }
  }
  // A new mirror, in place before the service's first note about it.
  mirror = std::make_shared<EventObject>(/*manual=*/true, "");
  {
    std::lock_guard lock(state_mutex_);
    if (mirrors_.size() >= kMaxEvents) return false;
    do {
      request.event = ++next_event_;
    } while (request.event == 0 || mirrors_.count(request.event) != 0);
    mirror->remote = std::make_shared<EventLink>(weak_from_this(), request.event);
    mirrors_[request.event] = mirror;
  }
  std::vector<std::uint8_t> reply;
  // Call() returns with earlier notifications applied, so a state the service sent before
  // answering is already in the mirror.
  const DWORD sent = Call(Encode(MessageType::kOpenEvent, 0, request), -1, &reply);
  std::optional<ErrorReply> answer;
  if (sent == ERROR_SUCCESS) answer = DecodeBody<ErrorReply>(reply.data(), reply.size());
  if (!answer || answer->error != ERROR_SUCCESS) {
    std::lock_guard lock(state_mutex_);
    mirrors_.erase(request.event);
    return false;
  }
  {
    std::lock_guard lock(state_mutex_);
    // This may replace the number of an older mirror that is just closing; Closed() erases by
    // number, so it leaves the new entry alone.
    mirror_names_[std::string(name)] = request.event;
  }
  std::lock_guard lock(KernelLock());
  *handle = InsertHandleLocked(mirror);
  mirror->handle_count = 1;
  return true;
}

// Waits for read_mutex_ even when nothing is queued, so a notification another thread is applying
// has taken effect on return.
void ServiceConnection::Drain() {
  if (!alive()) return;
  std::lock_guard lock(read_mutex_);
  while (ReceiveOne(/*block=*/false)) {
  }
}

void ServiceConnection::ReaderLoop() {
  while (alive()) {
    // Polled without read_mutex_, so calls and waits can read the channel meanwhile. If they take
    // the notification first, the non-blocking receive finds none and the loop polls again.
    pollfd p{event_fd_, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::lock_guard lock(read_mutex_);
    while (ReceiveOne(/*block=*/false)) {
    }
  }
  std::lock_guard lock(reader_mutex_);
  // Once closing_ is set, the destructor has moved the thread out to join it, and detaching the
  // empty reader_ would throw.
  if (!closing_) reader_.detach();
}

bool ServiceConnection::ReceiveOne(bool block) {
  std::uint8_t buffer[kMaxMessageSize];
  const ssize_t n = ReceiveMessage(event_fd_, buffer, sizeof buffer, block ? 0 : MSG_DONTWAIT);
  if (n == -EAGAIN || n == -EWOULDBLOCK) {
    if (block) Lose();  // no notification within the reply time-out
    return false;
  }
  if (n <= 0) {
    Lose();
    return false;
  }
  Apply(buffer, static_cast<std::size_t>(n));
  return true;
}

void ServiceConnection::Apply(const std::uint8_t* data, std::size_t size) {
  const std::optional<Header> header = DecodeHeader(data, size);
  if (!header) return;
  // Counted before the body is looked at: a note that is malformed or names a forgotten operation
  // still counts, and Call() does not wait for it in vain.
  applied_ = header->id;
  if (header->type == static_cast<std::uint16_t>(MessageType::kCompletion)) {
    const std::optional<CompletionNote> note = DecodeBody<CompletionNote>(data, size);
    if (!note) return;
    KeptOperation operation;
    {
      std::lock_guard lock(state_mutex_);
      auto it = kept_.find(note->operation);
      if (it == kept_.end()) return;
      operation = std::move(it->second);
      kept_.erase(it);
    }
    if (operation.bounce != nullptr) {
      // Copied before Complete(), so whoever it wakes finds the data. The whole block goes back,
      // not just note->bytes; it began with the caller's bytes, so whatever the device left alone
      // keeps its value.
      std::memcpy(operation.copy_to, operation.bounce, operation.size);
      SharedArena::Get().Free(operation.bounce);
    }
    operation.pending->Complete(note->error, note->bytes);
  } else if (header->type == static_cast<std::uint16_t>(MessageType::kEventState)) {
    const std::optional<EventNote> note = DecodeBody<EventNote>(data, size);
    if (!note) return;
    std::shared_ptr<EventObject> mirror;
    {
      std::lock_guard lock(state_mutex_);
      auto it = mirrors_.find(note->event);
      if (it != mirrors_.end()) mirror = it->second.lock();
    }
    if (!mirror) return;
    {
      std::lock_guard lock(KernelLock());
      mirror->signalled = note->signalled != 0;
      // A note that clears the event leaves the generation of the last signal in place.
      if (note->signalled != 0) mirror->generation = note->generation;
    }
    platform::GetTimeSource().Notify();
  }
}

}  // namespace trbwin32
