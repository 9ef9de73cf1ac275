// The machine service's message handling (service/session.cc) with any
// bytes a client could send: each input is a run of messages (a 16-bit
// length, then the bytes) handed to one client's session over the kernel
// devices of a virtual-time machine with a TRB-621 (device 0) and a TRB-630
// (device 1). Most messages are made well-formed (header fixed up, the
// notification channel and a sealed arena segment passed where the type
// takes a descriptor), so the requests themselves run; a session that ends
// is begun anew. Any reply must be a well-formed reply to its request.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/settings_store.h"
#include "event_hub.h"
#include "fuzz_folder.h"
#include "platform/registry_hive.h"
#include "protocol.h"
#include "session.h"
#include "sim/kernel/simulated_system.h"
#include "support/configured_device.h"

namespace {

using namespace trbservice;

std::unique_ptr<sim::SimulatedSystem> machine;
EventHub* hub = nullptr;

void Configure(std::uint32_t device, std::uint32_t board, std::uint32_t base) {
  if (trbtest::StoreDevice(device, trbtest::SettingsFor(board, base)) != 0) std::abort();
}

// A sealed memfd of 64 KiB, as a client's arena segment.
int Segment() {
  const int fd = memfd_create("fuzz-arena", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, 65536) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    std::abort();
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TRB_HIVE_FSYNC", "0", 0);
  platform::SetRegistryHivePath(trbfuzz::PrivateFolder("service") + "/HKLM.reg");
  Configure(0, 109, 0x300);
  Configure(1, 148, 0x320);
  sim::Scenario scenario;
  scenario.AddCard(0, 109, 0x300).Irq(5).Dma(3);
  scenario.AddCard(1, 148, 0x320);
  auto created = sim::SimulatedSystem::Create(scenario);
  if (!created.ok()) std::abort();
  machine = std::move(created.value());
  hub = new EventHub;
  platform::SetNamedEventObserver(hub);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    std::abort();
  }
  auto session = std::make_unique<Session>(machine->kernel(), *hub, Session::Hooks{});
  bool hello_sent = false;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::size_t length = (data[at] | (data[at + 1] << 8)) % (kMaxMessageSize + 64);
    const std::uint8_t mode = data[at + 2];
    at += 3;
    std::vector<std::uint8_t> message(data + at, data + at + std::min(length, size - at));
    at += message.size();
    // Mostly a sound header, so the body gets looked at.
    if ((mode & 3) != 0 && message.size() >= sizeof(Header)) {
      Header header;
      std::memcpy(&header, message.data(), sizeof header);
      header.size = static_cast<std::uint32_t>(message.size());
      header.version = kProtocolVersion;
      if (!hello_sent) header.type = static_cast<std::uint16_t>(MessageType::kHello);
      std::memcpy(message.data(), &header, sizeof header);
    }
    int fd = -1;
    Header header{};
    if (message.size() >= sizeof header) std::memcpy(&header, message.data(), sizeof header);
    if ((mode & 4) != 0 || header.type == static_cast<std::uint16_t>(MessageType::kHello)) {
      fd = header.type == static_cast<std::uint16_t>(MessageType::kAddSegment) ? Segment()
                                                                               : dup(pair[1]);
    }
    const auto reply = session->Handle(message.data(), message.size(), fd);
    if (!reply) {
      session = std::make_unique<Session>(machine->kernel(), *hub, Session::Hooks{});
      hello_sent = false;
      continue;
    }
    if (header.type == static_cast<std::uint16_t>(MessageType::kHello)) hello_sent = true;
    const std::optional<Header> answer = DecodeHeader(reply->data(), reply->size());
    if (!answer || answer->type != header.type || answer->id != header.id) std::abort();
    // Drain the notification channel, as the client would.
    std::uint8_t note[kMaxMessageSize];
    while (recv(pair[0], note, sizeof note, MSG_DONTWAIT) > 0) {
    }
  }
  session.reset();
  close(pair[0]);
  close(pair[1]);
  return 0;
}
