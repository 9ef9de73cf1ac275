// The machine service's wire protocol, shared by the service (trbsimd) and
// the platform's service client.
//
// Transport: a Unix-domain SOCK_SEQPACKET connection, so every message
// arrives whole or not at all. The client sends requests on it, one at a
// time; every request gets exactly one reply of the same type, carrying the
// request's id. At kHello the client also hands the service one end of a
// second SEQPACKET pair, the notification channel: the service writes
// completions of kept (overlapped) operations and changes of subscribed
// named events there, numbered 1, 2, 3, ... in the order it sent them. A
// reply carries the number of the last notification the service sent before
// it (Header::notified), and the client applies every notification up to it
// before it returns from the request, so what a request caused is visible
// when the request returns, as in process.
//
// Buffers of a request are inline (the bytes follow the request body, or
// the reply body for output) or live in the client's shared arena: memory
// segments (sealed memfds) the client hands over with kAddSegment and the
// service maps, named by segment number and offset. The service writes
// arena output straight into the caller's memory; an overlapped read
// always names arena memory (the client bounces a buffer outside its arena
// through an arena block, copied back at completion).
//
// Every length, number and name from the peer is checked against the
// limits here before use. A request the service cannot parse gets a reply
// with ERROR_INVALID_PARAMETER when its header is sound and the connection
// is closed when it is not; nothing a client sends reaches another client.
//
// All fields are in the host's byte order (both ends run on one machine);
// the version in every header must be kProtocolVersion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trbservice {

inline constexpr std::uint16_t kProtocolVersion = 1;
// Largest message either side sends or accepts, header included.
inline constexpr std::uint32_t kMaxMessageSize = 8192;
// Largest inline buffer of a request or reply.
inline constexpr std::uint32_t kMaxInlineData = 4096;
// Longest device or event name (without terminator).
inline constexpr std::uint32_t kMaxNameLength = 64;
// Limits of one client's arena.
inline constexpr std::uint64_t kMaxSegmentSize = std::uint64_t{1} << 30;
inline constexpr std::uint32_t kMaxSegments = 256;
// Open device handles, kept operations and subscribed events per client.
inline constexpr std::uint32_t kMaxHandles = 256;
inline constexpr std::uint32_t kMaxOperations = 1024;
inline constexpr std::uint32_t kMaxEvents = 256;

enum class MessageType : std::uint16_t {
  // Requests (client to service); each reply has the same type.
  kHello = 1,        // HelloRequest + the notification channel's fd; HelloReply
  kAddSegment = 2,   // SegmentRequest + the segment's memfd; ErrorReply
  kOpen = 3,         // OpenRequest; OpenReply
  kClose = 4,        // HandleRequest; ErrorReply
  kControl = 5,      // ControlRequest + inline input; IoReply + inline output
  kRead = 6,         // ReadRequest; IoReply + inline output
  kCancel = 7,       // HandleRequest; ErrorReply
  kOpenEvent = 8,    // NameRequest; ErrorReply (the state follows as an EventNote)
  kCloseEvent = 9,   // EventRequest; ErrorReply
  kSetEvent = 10,    // EventRequest; ErrorReply
  kResetEvent = 11,  // EventRequest; ErrorReply
  kStatus = 12,      // no body; TextReply (JSON)
  kShutdown = 13,    // no body; ErrorReply, then the service stops
  // Notifications (service to client, on the notification channel).
  kCompletion = 100,  // CompletionNote
  kEventState = 101,  // EventNote
};

struct Header {
  std::uint32_t size;  // of the whole message, header included
  std::uint16_t type;  // MessageType
  std::uint16_t version;
  std::uint32_t id;        // request id (echoed by the reply); notification number
  std::uint32_t notified;  // replies: last notification sent before this reply
};
static_assert(sizeof(Header) == 16);

enum class BufferKind : std::uint32_t { kNone = 0, kInline = 1, kArena = 2 };

// Where a request's buffer is. kNone: no buffer (size 0). kInline: `size`
// bytes follow the body (input) or the reply body (output). kArena: `size`
// bytes at `offset` in arena segment `segment`.
struct BufferRef {
  std::uint32_t kind;
  std::uint32_t segment;
  std::uint64_t offset;
  std::uint32_t size;
  std::uint32_t reserved;
};
static_assert(sizeof(BufferRef) == 24);

struct HelloRequest {
  std::uint32_t client_pid;
  std::uint32_t reserved;
};
struct HelloReply {
  std::uint32_t error;
  std::uint32_t service_pid;
};
struct SegmentRequest {
  std::uint32_t segment;
  std::uint32_t reserved;
  std::uint64_t size;
};
struct ErrorReply {
  std::uint32_t error;  // a system error number; 0 success
  std::uint32_t reserved;
};
struct OpenRequest {
  std::uint32_t access;
  std::uint32_t name_length;
  char name[kMaxNameLength];
};
struct OpenReply {
  std::uint32_t error;
  std::uint32_t handle;
};
struct HandleRequest {
  std::uint32_t handle;
  std::uint32_t reserved;
};

inline constexpr std::uint32_t kIoOverlapped = 1;  // the caller may be answered ERROR_IO_PENDING
inline constexpr std::uint32_t kIoSameBuffer = 2;  // inline input and output are one buffer

struct ControlRequest {
  std::uint32_t handle;
  std::uint32_t code;
  std::uint32_t flags;      // kIo...
  std::uint32_t operation;  // with kIoOverlapped: the client's number for a kept operation
  BufferRef in;
  BufferRef out;
};
static_assert(sizeof(ControlRequest) == 64);
struct ReadRequest {
  std::uint32_t handle;
  std::uint32_t flags;
  std::uint32_t operation;
  std::uint32_t reserved;
  BufferRef buffer;
};
// error ERROR_IO_PENDING: the service kept the operation; its completion
// arrives as a CompletionNote.
struct IoReply {
  std::uint32_t error;
  std::uint32_t returned;
  std::uint32_t inline_size;  // output bytes following the body
  std::uint32_t reserved;
};
// kOpenEvent: subscribes to the service's named event `name` under the
// client's number `event` (unused among its subscriptions). The service
// sends its present state as an EventNote before the reply, and every
// change after it.
struct NameRequest {
  std::uint32_t name_length;
  std::uint32_t event;
  char name[kMaxNameLength];
};
// kResetEvent: `generation` is that of the last set the client saw; a set
// the service made after it is not undone (the client gets it again).
struct EventRequest {
  std::uint32_t event;
  std::uint32_t reserved;
  std::uint64_t generation;
};
struct TextReply {
  std::uint32_t error;
  std::uint32_t text_size;  // bytes following the body
};
struct CompletionNote {
  std::uint32_t operation;
  std::uint32_t error;
  std::uint32_t bytes;
  std::uint32_t reserved;
};
// A subscribed event's state: set (signalled 1) by the set numbered
// `generation`, or reset (signalled 0). The client takes each as it comes;
// the service sends a set only to a client that may believe the event reset,
// so a stream of sets costs one message.
struct EventNote {
  std::uint32_t event;
  std::uint32_t signalled;
  std::uint64_t generation;
};

// --- Encoding and checked decoding ---

// A message of `type` with `body` and `extra` bytes behind it.
template <typename Body>
std::vector<std::uint8_t> Encode(MessageType type, std::uint32_t id, const Body& body,
                                 const void* extra = nullptr, std::size_t extra_size = 0,
                                 std::uint32_t notified = 0) {
  static_assert(std::is_trivially_copyable_v<Body>);
  const std::size_t size = sizeof(Header) + sizeof(Body) + extra_size;
  std::vector<std::uint8_t> message(size);
  const Header header{static_cast<std::uint32_t>(size), static_cast<std::uint16_t>(type),
                      kProtocolVersion, id, notified};
  std::memcpy(message.data(), &header, sizeof header);
  std::memcpy(message.data() + sizeof header, &body, sizeof(Body));
  if (extra_size != 0) {
    std::memcpy(message.data() + sizeof header + sizeof(Body), extra, extra_size);
  }
  return message;
}

// A message with a header only.
inline std::vector<std::uint8_t> EncodeEmpty(MessageType type, std::uint32_t id) {
  std::vector<std::uint8_t> message(sizeof(Header));
  const Header header{sizeof(Header), static_cast<std::uint16_t>(type), kProtocolVersion, id, 0};
  std::memcpy(message.data(), &header, sizeof header);
  return message;
}

// The header of a received message: none unless the buffer holds at least a
// header, the header's size is the received size, within kMaxMessageSize,
// and the version is ours.
inline std::optional<Header> DecodeHeader(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < sizeof(Header) || size > kMaxMessageSize) return std::nullopt;
  Header header;
  std::memcpy(&header, data, sizeof header);
  if (header.size != size || header.version != kProtocolVersion) return std::nullopt;
  return header;
}

// The body of a message whose header was decoded; none unless the message
// holds the body and at most kMaxInlineData bytes behind it. *extra and
// *extra_size (when given) receive those bytes; without them, the message
// must end with the body.
template <typename Body>
std::optional<Body> DecodeBody(const std::uint8_t* data, std::size_t size,
                               const std::uint8_t** extra = nullptr,
                               std::size_t* extra_size = nullptr) {
  static_assert(std::is_trivially_copyable_v<Body>);
  if (size < sizeof(Header) + sizeof(Body)) return std::nullopt;
  const std::size_t rest = size - sizeof(Header) - sizeof(Body);
  if (extra == nullptr ? rest != 0 : rest > kMaxInlineData) return std::nullopt;
  Body body;
  std::memcpy(&body, data + sizeof(Header), sizeof body);
  if (extra != nullptr) {
    *extra = data + sizeof(Header) + sizeof(Body);
    *extra_size = rest;
  }
  return body;
}

// A name field: none unless its length is 1..kMaxNameLength and every
// character is printable ASCII.
inline std::optional<std::string_view> DecodeName(const char* name, std::uint32_t length) {
  if (length == 0 || length > kMaxNameLength) return std::nullopt;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (name[i] < 0x21 || name[i] > 0x7E) return std::nullopt;
  }
  return std::string_view(name, length);
}

// Fills a name field; false when the name does not fit.
inline bool EncodeName(std::string_view name, char (&field)[kMaxNameLength],
                       std::uint32_t* length) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name.data(), name.size());
  *length = static_cast<std::uint32_t>(name.size());
  return true;
}

}  // namespace trbservice
