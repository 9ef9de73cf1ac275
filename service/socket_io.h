// Whole messages over a SOCK_SEQPACKET Unix socket, with a file descriptor
// passed along (SCM_RIGHTS) where the protocol hands one over. Used by both
// ends of the machine service's protocol. Sends never raise SIGPIPE.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trbservice {

// Sends one message (and `fd` when >= 0). `flags` adds to MSG_NOSIGNAL
// (MSG_DONTWAIT for a send that must not block). Returns 0 or an errno.
inline int SendMessage(int socket, const void* data, std::size_t size, int fd = -1, int flags = 0) {
  iovec iov{const_cast<void*>(data), size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
  }
  for (;;) {
    const ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL | flags);
    if (n >= 0) return static_cast<std::size_t>(n) == size ? 0 : EMSGSIZE;
    if (errno != EINTR) return errno;
  }
}

// Receives one message into `buffer` (at most `capacity` bytes). Returns
// its size, 0 at the end of the connection, or -errno (-EAGAIN when
// nothing is there with MSG_DONTWAIT; -EMSGSIZE for a message longer than
// the buffer, which is dropped). A descriptor passed along goes to *fd (when
// `fd` is given, else it is closed); any other is closed.
inline ssize_t ReceiveMessage(int socket, void* buffer, std::size_t capacity, int flags = 0,
                              int* fd = nullptr) {
  if (fd != nullptr) *fd = -1;
  iovec iov{buffer, capacity};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  for (;;) {
    n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | flags);
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) return -errno;
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(cmsg) + i * sizeof(int), sizeof received);
      if (fd != nullptr && *fd < 0) {
        *fd = received;
      } else {
        close(received);
      }
    }
  }
  if ((msg.msg_flags & MSG_TRUNC) != 0) {
    if (fd != nullptr && *fd >= 0) {
      close(*fd);
      *fd = -1;
    }
    return -EMSGSIZE;
  }
  return n;
}

}  // namespace trbservice
