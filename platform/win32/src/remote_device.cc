// A kernel device the machine service serves: each request goes to the
// service as one message (protocol.h) with its buffers inline or in the
// shared arena.
//
// Buffers: one in the arena is named by its place there, so the service
// reads and writes the caller's memory itself; a small one outside the
// arena travels inline (its output comes back in the reply); a large one
// outside, and any buffer of an overlapped read outside the arena, goes
// through a bounce block of the arena, copied back when the request
// returns or, for a kept operation, when it completes. The caller of an
// overlapped read into memory outside the arena therefore sees the data at
// completion only, not while the device is still writing.
#include <cstddef>
#include <cstring>

#include "service_client_internal.h"
#include "shared_arena.h"

namespace trbwin32 {
namespace {

using trbservice::BufferKind;
using trbservice::BufferRef;
using trbservice::ControlRequest;
using trbservice::DecodeBody;
using trbservice::HandleRequest;
using trbservice::Header;
using trbservice::IoReply;
using trbservice::kIoOverlapped;
using trbservice::kIoSameBuffer;
using trbservice::kMaxInlineData;
using trbservice::MessageType;
using trbservice::ReadRequest;

// Where one buffer of a request goes.
struct Placed {
  BufferRef ref{};
  void* bounce = nullptr;  // ours to free unless handed to a kept operation
};

class RemoteDevice : public platform::KernelDevice {
 public:
  RemoteDevice(std::shared_ptr<ServiceConnection> link, std::uint32_t handle)
      : link_(std::move(link)), handle_(handle) {}

  ~RemoteDevice() override {
    std::vector<std::uint8_t> reply;
    if (link_->alive()) {
      link_->Call(Encode(MessageType::kClose, 0, HandleRequest{handle_, 0}), -1, &reply);
    }
    link_->ForgetAllOf(this);
  }

  DWORD Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                DWORD* returned, const std::shared_ptr<platform::PendingIo>& pending) override {
    if (returned != nullptr) *returned = 0;
    if (!link_->alive()) return ERROR_DEVICE_NOT_CONNECTED;
    if (in == nullptr) in_size = 0;
    if (out == nullptr) out_size = 0;
    ControlRequest request{};
    request.handle = handle_;
    request.code = code;
    request.flags = pending != nullptr ? kIoOverlapped : 0;
    std::vector<std::uint8_t> inline_in;
    Placed in_place, out_place;
    DWORD error;
    if (in_size != 0 && in == out) {
      // One buffer in and out: it stays one buffer on the other side.
      const DWORD size = in_size > out_size ? in_size : out_size;
      error = Place(out, size, /*may_inline=*/true, &out_place);
      if (error == ERROR_SUCCESS &&
          out_place.ref.kind == static_cast<std::uint32_t>(BufferKind::kInline)) {
        request.flags |= kIoSameBuffer;
        inline_in.assign(static_cast<const std::uint8_t*>(in),
                         static_cast<const std::uint8_t*>(in) + in_size);
        in_place.ref = out_place.ref;
      } else {
        in_place.ref = out_place.ref;
      }
      in_place.ref.size = in_size;
      out_place.ref.size = out_size;
    } else {
      error = Place(const_cast<void*>(in), in_size, /*may_inline=*/true, &in_place);
      if (error == ERROR_SUCCESS &&
          in_place.ref.kind == static_cast<std::uint32_t>(BufferKind::kInline)) {
        inline_in.assign(static_cast<const std::uint8_t*>(in),
                         static_cast<const std::uint8_t*>(in) + in_size);
      }
      if (error == ERROR_SUCCESS) error = Place(out, out_size, /*may_inline=*/true, &out_place);
    }
    if (error != ERROR_SUCCESS) {
      SharedArena::Get().Free(in_place.bounce);
      SharedArena::Get().Free(out_place.bounce);
      return error;
    }
    request.in = in_place.ref;
    request.out = out_place.ref;
    error = Exchange(Encode(MessageType::kControl, 0, request, inline_in.data(), inline_in.size()),
                     pending, out, out_size, out_place, returned);
    SharedArena::Get().Free(in_place.bounce);
    return error;
  }

  DWORD Read(void* buffer, DWORD size, DWORD* read,
             const std::shared_ptr<platform::PendingIo>& pending) override {
    if (read != nullptr) *read = 0;
    if (!link_->alive()) return ERROR_DEVICE_NOT_CONNECTED;
    if (buffer == nullptr) size = 0;
    ReadRequest request{};
    request.handle = handle_;
    request.flags = pending != nullptr ? kIoOverlapped : 0;
    Placed place;
    // The device writes a kept read's buffer later: never inline.
    const DWORD error = Place(buffer, size, /*may_inline=*/pending == nullptr, &place);
    if (error != ERROR_SUCCESS) return error;
    request.buffer = place.ref;
    return Exchange(Encode(MessageType::kRead, 0, request), pending, buffer, size, place, read);
  }

  void CancelAll() override {
    std::vector<std::uint8_t> reply;
    if (link_->alive()) {
      link_->Call(Encode(MessageType::kCancel, 0, HandleRequest{handle_, 0}), -1, &reply);
    }
  }

 private:
  // Decides where `size` bytes at `data` go; a bounce block starts with
  // the caller's bytes.
  DWORD Place(void* data, DWORD size, bool may_inline, Placed* placed) {
    placed->ref = BufferRef{};
    if (size == 0) return ERROR_SUCCESS;
    placed->ref.size = size;
    std::optional<ArenaLocation> where = SharedArena::Get().Locate(data, size);
    if (!where && may_inline && size <= kMaxInlineData) {
      placed->ref.kind = static_cast<std::uint32_t>(BufferKind::kInline);
      return ERROR_SUCCESS;
    }
    if (!where) {
      placed->bounce = SharedArena::Get().Allocate(size);
      if (placed->bounce == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      std::memcpy(placed->bounce, data, size);
      where = SharedArena::Get().Locate(placed->bounce, size);
      if (!where) return ERROR_NOT_ENOUGH_MEMORY;
    }
    const DWORD shared = link_->ShareSegment(where->segment);
    if (shared != ERROR_SUCCESS) return shared;
    placed->ref.kind = static_cast<std::uint32_t>(BufferKind::kArena);
    placed->ref.segment = where->segment;
    placed->ref.offset = where->offset;
    return ERROR_SUCCESS;
  }

  // Sends `message` (its operation field at `operation` filled in for an
  // overlapped request) and takes the IoReply apart: inline output to
  // `out`, a bounce block copied back, a kept operation left to its
  // completion.
  DWORD Exchange(std::vector<std::uint8_t> message,
                 const std::shared_ptr<platform::PendingIo>& pending, void* out, DWORD out_size,
                 const Placed& out_place, DWORD* returned) {
    // Kept before it is sent: its completion may come before the reply.
    std::uint32_t kept = 0;
    if (pending != nullptr) kept = link_->Keep({pending, this, out_place.bounce, out, out_size});
    std::memcpy(message.data() + sizeof(Header) + OperationOffset(message), &kept, sizeof kept);
    std::vector<std::uint8_t> reply;
    DWORD error = link_->Call(std::move(message), -1, &reply);
    const std::uint8_t* extra = nullptr;
    std::size_t extra_size = 0;
    std::optional<IoReply> answer;
    if (error == ERROR_SUCCESS) {
      answer = DecodeBody<IoReply>(reply.data(), reply.size(), &extra, &extra_size);
      if (!answer || answer->inline_size != extra_size || answer->returned > out_size) {
        error = ERROR_INVALID_DATA;
      } else {
        error = answer->error;
      }
    }
    if (answer && out_place.ref.kind == static_cast<std::uint32_t>(BufferKind::kInline)) {
      std::memcpy(out, extra, extra_size < out_size ? extra_size : out_size);
    }
    if (error == ERROR_IO_PENDING && pending != nullptr) return ERROR_IO_PENDING;
    // Not kept: the bounce block is ours again, unless a completion took it.
    void* bounce = out_place.bounce;
    if (pending != nullptr) {
      std::optional<ServiceConnection::KeptOperation> back = link_->Take(kept);
      bounce = back ? back->bounce : nullptr;
    }
    if (bounce != nullptr) {
      std::memcpy(out, bounce, out_size);
      SharedArena::Get().Free(bounce);
    }
    if (error == ERROR_IO_PENDING) error = ERROR_GEN_FAILURE;
    if (error == ERROR_SUCCESS && returned != nullptr) *returned = answer->returned;
    return error;
  }

  static std::size_t OperationOffset(const std::vector<std::uint8_t>& message) {
    Header header;
    std::memcpy(&header, message.data(), sizeof header);
    return header.type == static_cast<std::uint16_t>(MessageType::kControl)
               ? offsetof(ControlRequest, operation)
               : offsetof(ReadRequest, operation);
  }

  std::shared_ptr<ServiceConnection> link_;
  std::uint32_t handle_;
};

}  // namespace

std::unique_ptr<platform::KernelDevice> MakeRemoteDevice(std::shared_ptr<ServiceConnection> link,
                                                         std::uint32_t handle) {
  return std::make_unique<RemoteDevice>(std::move(link), handle);
}

}  // namespace trbwin32
