/*
 * Turns the messages of one client into device, event and memory work and builds the replies.
 * Handle decodes the header and picks the member function; handles, mapped segments, running
 * operations and event numbers stay in the session between messages. Io ties them together: it
 * resolves buffer references against the mapped segments, finds the device by its handle and, for
 * an overlapped request, creates an Operation whose later Complete sends a note through the
 * notifier. The hello must come first because it creates that notifier. A malformed message yields
 * no reply, a refused one yields a reply with an error code.
 */
#include "session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace trbservice {

namespace {

// All the arena one client may have mapped here at once.
constexpr std::uint64_t kMaxMappedBytes =
    sizeof(void*) == 4 ? (std::uint64_t{1} << 30) : (std::uint64_t{16} << 30);

// Echoes the request's type and id in the answer and adds the current notification count. The
// extra bytes, if there are some, are the inline output of a device or the status text.
template <typename Body>
std::vector<std::uint8_t> Reply(const Header& request, const Body& body, std::uint32_t notified,
                                const void* extra = nullptr, std::size_t extra_size = 0) {
  return Encode(static_cast<MessageType>(request.type), request.id, body, extra, extra_size,
                notified);
}

// Sole owner of a descriptor: closes it on every return path unless release() has handed it on. A
// negative value means there is none.
class ClosedFd {
 public:
  explicit ClosedFd(int fd) : fd_(fd) {}
  ~ClosedFd() {
    if (fd_ >= 0) close(fd_);
  }
  // Leaves -1 behind, so the destructor does not close what the new owner now holds.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// A client's arena segment, mapped here for as long as anything uses it.
struct Session::Segment {
  Segment(void* b, std::size_t s) : base(static_cast<std::uint8_t*>(b)), size(s) {}
  // Runs when the last shared_ptr goes. The session's map, a Resolved and an Operation can each
  // hold one, so the mapping can outlast the map entry while an operation still names it.
  ~Segment() { munmap(base, size); }
  std::uint8_t* base;
  std::size_t size;
};

// A buffer ready for a device: its address here and what keeps it alive.
struct Session::Resolved {
  // Stays null for an inline buffer until Io has allocated the bytes, and for good when the
  // request names no buffer.
  void* data = nullptr;
  std::uint32_t size = 0;
  bool inline_buffer = false;
  // Set for arena buffers only; Io copies it into the operation so that the mapping outlives the
  // call.
  std::shared_ptr<Segment> segment;
};

// A kept operation: the device completes it once, from any thread; the
// client learns it by a CompletionNote. Keeps the segments and the inline
// buffers the request named until then.
class Session::Operation : public platform::PendingIo {
 public:
  Operation(std::weak_ptr<Notifier> notifier, std::uint32_t number)
      : notifier_(std::move(notifier)), number_(number) {}

  // The exchange lets one caller through: a second completion, or one after Settle, finds done_
  // already true and sends nothing. The notifier is held weakly, so a completion that arrives
  // after it is gone is dropped quietly.
  void Complete(DWORD error, DWORD bytes) override {
    if (done_.exchange(true)) return;
    if (auto notifier = notifier_.lock()) {
      notifier->Send(MessageType::kCompletion, CompletionNote{number_, error, bytes, 0});
    }
  }
  // Answered in the call after all: a later completion tells nobody.
  void Settle() { done_.store(true); }
  bool done() const { return done_.load(); }

  // Filled by Io before the device gets the operation. The device is given raw pointers into these
  // vectors and mappings, so they must not be resized or released while it may still use them.
  std::vector<std::shared_ptr<Segment>> segments;
  std::vector<std::uint8_t> in_bytes;
  std::vector<std::uint8_t> out_bytes;

 private:
  std::weak_ptr<Notifier> notifier_;
  std::uint32_t number_;
  std::atomic<bool> done_{false};
};

Session::Session(platform::DeviceProvider& devices, EventHub& events, Hooks hooks)
    : devices_(devices), events_(events), hooks_(std::move(hooks)) {}

Session::~Session() {
  // As the client's CloseHandle calls would: cancel, then close; what a
  // device was writing into the client's arena stops before it is unmapped.
  for (auto& [number, device] : handles_) device->CancelAll();
  // Every device has been told to cancel before the first one is destroyed here.
  handles_.clear();
  // The hub knows the subscriber by its raw pointer, so this must come while notifier_ still owns
  // the object. A client that never got through its hello has no notifier and no subscriptions.
  if (notifier_) events_.UnsubscribeAll(notifier_.get());
  operations_.clear();
  segments_.clear();
}

// The notifier's sequence number at the moment a reply is built, or 0 before the hello.
std::uint32_t Session::notified() { return notifier_ ? notifier_->sequence() : 0; }

std::optional<std::vector<std::uint8_t>> Session::Handle(const std::uint8_t* data, std::size_t size,
                                                         int fd) {
  // Takes the descriptor over before the first check, so each early return closes it, as does any
  // message type that has no use for one.
  ClosedFd passed(fd);
  const std::optional<Header> header = DecodeHeader(data, size);
  if (!header) return std::nullopt;
  // The test below compares two conditions: it ends the session both for another request before
  // the hello and for a second hello once the notifier exists.
  const auto type = static_cast<MessageType>(header->type);
  // Nothing but the hello until the client has one.
  if ((notifier_ == nullptr) != (type == MessageType::kHello)) return std::nullopt;
  bool ok = true;
  std::vector<std::uint8_t> reply;
  switch (type) {
    case MessageType::kHello:
      // Ownership moves on with release(); Hello and AddSegment wrap the descriptor in a ClosedFd
      // of their own.
      reply = Hello(*header, data, size, passed.release(), &ok);
      break;
    case MessageType::kAddSegment:
      reply = AddSegment(*header, data, size, passed.release(), &ok);
      break;
    case MessageType::kOpen:
      reply = Open(*header, data, size, &ok);
      break;
    case MessageType::kControl:
    case MessageType::kRead:
      reply = Io(*header, data, size, &ok);
      break;
    case MessageType::kClose:
    case MessageType::kCancel:
      reply = HandleOnly(*header, data, size, &ok);
      break;
    case MessageType::kOpenEvent:
    case MessageType::kCloseEvent:
    case MessageType::kSetEvent:
    case MessageType::kResetEvent:
      reply = Event(*header, data, size, &ok);
      break;
    case MessageType::kStatus:
      reply = Status(*header, size, &ok);
      break;
    case MessageType::kShutdown:
      if (size != sizeof(Header)) return std::nullopt;
      // Only noted here; the caller reads it through shutdown_requested() once it has the reply in
      // hand.
      shutdown_requested_ = true;
      reply = Reply(*header, ErrorReply{ERROR_SUCCESS, 0}, notified());
      break;
    // The type was cast from a raw number, so values outside the enumeration end up here and end
    // the session.
    default:
      return std::nullopt;
  }
  // A member function clears ok when the body does not decode; what it returned is then thrown
  // away.
  if (!ok) return std::nullopt;
  return reply;
}

std::vector<std::uint8_t> Session::Hello(const Header& header, const std::uint8_t* data,
                                         std::size_t size, int fd, bool* ok) {
  ClosedFd channel(fd);
  const std::optional<HelloRequest> hello = DecodeBody<HelloRequest>(data, size);
  if (!hello || channel.get() < 0) {
    *ok = false;
    return {};
  }
  // The channel must be a socket of ours to write notifications into.
  int type = 0;
  socklen_t length = sizeof type;
  // The call itself fails on a descriptor that is not a socket. Sequenced packets keep message
  // boundaries, so each note arrives whole.
  if (getsockopt(channel.get(), SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
      type != SOCK_SEQPACKET) {
    *ok = false;
    return {};
  }
  client_pid_ = hello->client_pid;
  // The notifier takes the channel over. From here on Handle accepts the other requests.
  notifier_ = std::make_shared<Notifier>(channel.release(), hooks_.wake);
  return Reply(header, HelloReply{ERROR_SUCCESS, static_cast<std::uint32_t>(getpid())}, notified());
}

std::vector<std::uint8_t> Session::AddSegment(const Header& header, const std::uint8_t* data,
                                              std::size_t size, int fd, bool* ok) {
  ClosedFd memory(fd);
  const std::optional<SegmentRequest> request = DecodeBody<SegmentRequest>(data, size);
  if (!request) {
    *ok = false;
    return {};
  }
  // Builds the answer for success too, with ERROR_SUCCESS as the code.
  auto refuse = [&](DWORD error) { return Reply(header, ErrorReply{error, 0}, notified()); };
  // The room left is found by subtraction, which cannot wrap because mapped_bytes_ never passes
  // the limit, whereas adding a huge requested size could. With a limit of 16 GiB and 15 GiB
  // mapped, a request for more than 1 GiB is refused.
  if (memory.get() < 0 || request->segment == 0 || segments_.count(request->segment) != 0 ||
      segments_.size() >= kMaxSegments || request->size == 0 || request->size > kMaxSegmentSize ||
      request->size > kMaxMappedBytes - mapped_bytes_) {
    return refuse(ERROR_INVALID_PARAMETER);
  }
  // Only memory that cannot shrink under the mapping: a sealed memfd of the
  // size the client says.
  struct stat st;
  // The seals are read before the size: once the shrink seal is seen, the size measured next can
  // no longer fall. Without it the client could truncate the file, and touching a page past its
  // end would kill the service with SIGBUS. Descriptors that do not support sealing give -1.
  const int seals = fcntl(memory.get(), F_GET_SEALS);
  if (fstat(memory.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != request->size || seals < 0 ||
      (seals & F_SEAL_SHRINK) == 0) {
    return refuse(ERROR_INVALID_PARAMETER);
  }
  // The mapping is shared, so both sides see each other's writes. It stays valid after the
  // descriptor is closed on return.
  void* base = mmap(nullptr, static_cast<std::size_t>(request->size), PROT_READ | PROT_WRITE,
                    MAP_SHARED, memory.get(), 0);
  if (base == MAP_FAILED) return refuse(ERROR_NOT_ENOUGH_MEMORY);
  segments_[request->segment] =
      std::make_shared<Segment>(base, static_cast<std::size_t>(request->size));
  // Only ever grows, as segments stay in the map until the session ends.
  mapped_bytes_ += request->size;
  return refuse(ERROR_SUCCESS);
}

std::vector<std::uint8_t> Session::Open(const Header& header, const std::uint8_t* data,
                                        std::size_t size, bool* ok) {
  const std::optional<OpenRequest> request = DecodeBody<OpenRequest>(data, size);
  if (!request) {
    *ok = false;
    return {};
  }
  const std::optional<std::string_view> name = DecodeName(request->name, request->name_length);
  if (!name) return Reply(header, OpenReply{ERROR_FILE_NOT_FOUND, 0}, notified());
  if (handles_.size() >= kMaxHandles) {
    return Reply(header, OpenReply{ERROR_TOO_MANY_OPEN_FILES, 0}, notified());
  }
  // Preset, so a provider that returns no device and leaves the error alone still yields a
  // meaningful code. The reply below also replaces ERROR_SUCCESS, which would look like an opened
  // handle 0.
  DWORD error = ERROR_FILE_NOT_FOUND;
  std::unique_ptr<platform::KernelDevice> device = devices_.Open(*name, request->access, &error);
  if (!device) {
    return Reply(
        header,
        OpenReply{static_cast<std::uint32_t>(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND),
                  0},
        notified());
  }
  std::uint32_t number;
  // Counts upward, so a closed number is not given out again until the counter wraps. After
  // 4294967295 comes 0, which is skipped, as are numbers still in use.
  do {
    number = ++next_handle_;
  } while (number == 0 || handles_.count(number) != 0);
  handles_[number] = std::move(device);
  return Reply(header, OpenReply{ERROR_SUCCESS, number}, notified());
}

// Checks one reference from the client and turns it into an address where it can. Inline buffers
// come back with only a size and a flag, since their bytes are set up later in Io.
std::optional<Session::Resolved> Session::Resolve(const BufferRef& ref, bool may_inline) {
  Resolved resolved;
  resolved.size = ref.size;
  switch (static_cast<BufferKind>(ref.kind)) {
    case BufferKind::kNone:
      if (ref.size != 0) return std::nullopt;
      return resolved;
    case BufferKind::kInline:
      if (!may_inline || ref.size == 0 || ref.size > kMaxInlineData) return std::nullopt;
      resolved.inline_buffer = true;
      return resolved;
    case BufferKind::kArena: {
      auto it = segments_.find(ref.segment);
      if (ref.size == 0 || it == segments_.end()) return std::nullopt;
      const Segment& segment = *it->second;
      // Compares without adding offset and size, which could overflow. In a segment of 4096 bytes,
      // offset 4000 leaves 96: a size of 96 passes and 97 is refused.
      if (ref.offset > segment.size || ref.size > segment.size - ref.offset) return std::nullopt;
      resolved.data = segment.base + ref.offset;
      resolved.segment = it->second;
      return resolved;
    }
  }
  // Reached for a kind outside the enumeration, as the number comes straight from the message.
  return std::nullopt;
}

std::shared_ptr<Session::Operation> Session::NewOperation(std::uint32_t number) {
  // The map holds weak references, so entries do not keep operations alive. Finished or vanished
  // ones are swept out first, which frees their numbers for reuse and keeps them from counting
  // towards the limit.
  std::erase_if(operations_, [](const auto& entry) {
    std::shared_ptr<Operation> op = entry.second.lock();
    return op == nullptr || op->done();
  });
  // Zero is reserved for requests without an operation; Io refuses any other number on those.
  if (number == 0 || operations_.count(number) != 0 || operations_.size() >= kMaxOperations) {
    return nullptr;
  }
  auto operation = std::make_shared<Operation>(notifier_, number);
  operations_[number] = operation;
  return operation;
}

// Serves control and read requests alike: decodes either into the same local variables, checks
// everything, prepares the buffers, calls the device and answers. The reply carries the whole
// result unless the device returned ERROR_IO_PENDING, in which case the Operation reports the end
// later.
std::vector<std::uint8_t> Session::Io(const Header& header, const std::uint8_t* data,
                                      std::size_t size, bool* ok) {
  const bool control = header.type == static_cast<std::uint16_t>(MessageType::kControl);
  const std::uint8_t* extra = nullptr;
  std::size_t extra_size = 0;
  std::uint32_t handle = 0, flags = 0, number = 0, code = 0;
  BufferRef in_ref{}, out_ref{};
  if (control) {
    const std::optional<ControlRequest> request =
        DecodeBody<ControlRequest>(data, size, &extra, &extra_size);
    if (!request) {
      *ok = false;
      return {};
    }
    handle = request->handle;
    flags = request->flags;
    number = request->operation;
    code = request->code;
    in_ref = request->in;
    out_ref = request->out;
  } else {
    const std::optional<ReadRequest> request = DecodeBody<ReadRequest>(data, size);
    if (!request) {
      *ok = false;
      return {};
    }
    handle = request->handle;
    flags = request->flags;
    number = request->operation;
    out_ref = request->buffer;
  }
  auto refuse = [&](DWORD error) { return Reply(header, IoReply{error, 0, 0, 0}, notified()); };
  const bool overlapped = (flags & kIoOverlapped) != 0;
  const bool same = (flags & kIoSameBuffer) != 0;
  auto device = handles_.find(handle);
  if (device == handles_.end()) return refuse(ERROR_INVALID_HANDLE);
  // Unknown flag bits are refused rather than ignored.
  if ((flags & ~(kIoOverlapped | kIoSameBuffer)) != 0) return refuse(ERROR_INVALID_PARAMETER);
  // The device writes a kept read's buffer later: it must be arena memory.
  std::optional<Resolved> in = Resolve(in_ref, /*may_inline=*/true);
  std::optional<Resolved> out = Resolve(out_ref, /*may_inline=*/control || !overlapped);
  if (!in || !out) return refuse(ERROR_INVALID_PARAMETER);
  const std::size_t in_inline = in->inline_buffer ? in->size : 0;
  // The bytes behind the body must match the inline input exactly, as the copies below rely on
  // both sizes being equal.
  if (extra_size != in_inline) return refuse(ERROR_INVALID_PARAMETER);
  // Sharing one buffer makes sense only when both sides are inline and Io allocates them itself.
  if (same && !(in->inline_buffer && out->inline_buffer)) return refuse(ERROR_INVALID_PARAMETER);

  std::shared_ptr<Operation> operation;
  if (overlapped) {
    // Comes after the other checks, so a refused request does not take up a number.
    operation = NewOperation(number);
    if (!operation) return refuse(ERROR_INVALID_PARAMETER);
  } else if (number != 0) {
    return refuse(ERROR_INVALID_PARAMETER);
  }
  // Inline buffers live in the operation (or here) for as long as the
  // device may look at them.
  std::vector<std::uint8_t> local_in, local_out;
  // With an operation the bytes go into it and can outlive this call; otherwise the local vectors
  // last until the reply has been encoded.
  std::vector<std::uint8_t>& in_bytes = operation ? operation->in_bytes : local_in;
  std::vector<std::uint8_t>& out_bytes = operation ? operation->out_bytes : local_out;
  if (same) {
    // One buffer large enough for both directions, with the input at its front. With 16 bytes in
    // and 64 out it has 64 bytes: 16 of input, then 48 zeros. Both pointers then name the same
    // address, so the device works in place.
    out_bytes.assign(std::max(in->size, out->size), 0);
    std::memcpy(out_bytes.data(), extra, in->size);
    in->data = out_bytes.data();
    out->data = out_bytes.data();
  } else {
    if (in->inline_buffer) {
      in_bytes.assign(extra, extra + extra_size);
      in->data = in_bytes.data();
    }
    if (out->inline_buffer) {
      // Zeroed because the reply sends the full output size, even when the device wrote less.
      out_bytes.assign(out->size, 0);
      out->data = out_bytes.data();
    }
  }
  // Must precede the device call, since a completion may come from another thread before that call
  // returns.
  if (operation) {
    if (in->segment) operation->segments.push_back(in->segment);
    if (out->segment) operation->segments.push_back(out->segment);
  }

  DWORD returned = 0;
  DWORD error;
  if (control) {
    error = device->second->Control(code, in->data, in->size, out->data, out->size, &returned,
                                    operation);
  } else {
    error = device->second->Read(out->data, out->size, &returned, operation);
  }
  // Without an operation no note could ever follow, so the client must not be told to wait.
  if (error == ERROR_IO_PENDING && !overlapped) error = ERROR_GEN_FAILURE;
  // The reply already carries the result. Settling stops a late Complete from reporting it twice,
  // and lets NewOperation sweep the entry.
  if (error != ERROR_IO_PENDING && operation) operation->Settle();
  // Keeps the reported count within the buffer, whatever the device claims.
  if (returned > out->size) returned = out->size;
  // Arena output is already in the client's memory, so only inline output travels in the reply.
  const std::uint32_t inline_size = out->inline_buffer ? out->size : 0;
  return Reply(header, IoReply{error, returned, inline_size, 0}, notified(), out->data,
               inline_size);
}

std::vector<std::uint8_t> Session::HandleOnly(const Header& header, const std::uint8_t* data,
                                              std::size_t size, bool* ok) {
  const std::optional<HandleRequest> request = DecodeBody<HandleRequest>(data, size);
  if (!request) {
    *ok = false;
    return {};
  }
  auto device = handles_.find(request->handle);
  if (device == handles_.end()) {
    return Reply(header, ErrorReply{ERROR_INVALID_HANDLE, 0}, notified());
  }
  // Close and cancel both start here. Cancel leaves the handle open; close then destroys the
  // device, with its operations already told to stop.
  device->second->CancelAll();
  if (header.type == static_cast<std::uint16_t>(MessageType::kClose)) handles_.erase(device);
  return Reply(header, ErrorReply{ERROR_SUCCESS, 0}, notified());
}

std::vector<std::uint8_t> Session::Event(const Header& header, const std::uint8_t* data,
                                         std::size_t size, bool* ok) {
  auto answer = [&](DWORD error) { return Reply(header, ErrorReply{error, 0}, notified()); };
  const auto type = static_cast<MessageType>(header.type);
  if (type == MessageType::kOpenEvent) {
    const std::optional<NameRequest> request = DecodeBody<NameRequest>(data, size);
    if (!request) {
      *ok = false;
      return {};
    }
    const std::optional<std::string_view> name = DecodeName(request->name, request->name_length);
    if (!name || request->event == 0) return answer(ERROR_INVALID_PARAMETER);
    // An event number can be subscribed once at a time, because later requests name the
    // subscription by this number alone.
    if (std::find(events_subscribed_.begin(), events_subscribed_.end(), request->event) !=
            events_subscribed_.end() ||
        events_subscribed_.size() >= kMaxEvents) {
      return answer(ERROR_INVALID_PARAMETER);
    }
    if (!events_.Subscribe(std::string(*name), notifier_, request->event)) {
      return answer(ERROR_FILE_NOT_FOUND);
    }
    // Recorded only after the hub has accepted it, so a failed subscription leaves the number
    // free.
    events_subscribed_.push_back(request->event);
    return answer(ERROR_SUCCESS);
  }
  const std::optional<EventRequest> request = DecodeBody<EventRequest>(data, size);
  if (!request) {
    *ok = false;
    return {};
  }
  // The hub is asked only about numbers this client has opened itself.
  auto known = std::find(events_subscribed_.begin(), events_subscribed_.end(), request->event);
  if (known == events_subscribed_.end()) return answer(ERROR_INVALID_HANDLE);
  if (type == MessageType::kCloseEvent) {
    events_.Unsubscribe(notifier_.get(), request->event);
    events_subscribed_.erase(known);
  } else if (type == MessageType::kSetEvent) {
    events_.ClientSet(notifier_.get(), request->event);
  } else {
    // Remaining case, kResetEvent: the generation from the request is handed on to the hub.
    events_.ClientReset(notifier_.get(), request->event, request->generation);
  }
  return answer(ERROR_SUCCESS);
}

std::vector<std::uint8_t> Session::Status(const Header& header, std::size_t size, bool* ok) {
  if (size != sizeof(Header)) {
    *ok = false;
    return {};
  }
  std::string text = hooks_.status ? hooks_.status() : "{}";
  // Replaced as a whole rather than cut off, so that the client still receives well-formed JSON.
  if (text.size() > kMaxInlineData) text = "{\"error\":\"status too long\"}";
  return Reply(header, TextReply{ERROR_SUCCESS, static_cast<std::uint32_t>(text.size())},
               notified(), text.data(), text.size());
}

}  // namespace trbservice
