// The service's side of the protocol against a hostile or broken client:
// the server hosted in this process around a virtual-time machine, spoken
// to over raw sockets. A message that is not a request ends only its own
// connection; a well-formed request with bad contents gets an error reply;
// other clients go on being served.
#include "protocol.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/settings_store.h"
#include "server.h"
#include "sim/kernel/simulated_system.h"
#include "socket_io.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

namespace trbtest {
namespace {

using trbservice::BufferKind;
using trbservice::ControlRequest;
using trbservice::DecodeBody;
using trbservice::Encode;
using trbservice::EncodeEmpty;
using trbservice::EncodeName;
using trbservice::ErrorReply;
using trbservice::Header;
using trbservice::HelloReply;
using trbservice::HelloRequest;
using trbservice::IoReply;
using trbservice::kIoOverlapped;
using trbservice::kMaxInlineData;
using trbservice::kMaxMessageSize;
using trbservice::kProtocolVersion;
using trbservice::MessageType;
using trbservice::NameRequest;
using trbservice::OpenReply;
using trbservice::OpenRequest;
using trbservice::ReadRequest;
using trbservice::ReceiveMessage;
using trbservice::SegmentRequest;
using trbservice::SendMessage;
using trbservice::Server;

// Sends hand-built messages to a server in the same process and checks whether each gets a reply,
// an error or a closed connection. ProtocolTest sets up the stored settings, the simulated machine
// and the server's socket; RawClient connects to that socket. A client has to say Hello before
// Open, and the handle from Open goes into the control requests. ReadStatus is the probe: both
// tests finish with it on a connection opened at their start, to show that the bad messages did
// not harm it.
constexpr std::uint32_t kByteRead = 0x9C406400;

// One connection to the service. Failures come back as return values, so that a test can expect
// them.
class RawClient {
 public:
  // The address is zeroed first, so the copied path ends in a null byte as long as it is shorter
  // than sun_path. A failed connect shows only in connected().
  explicit RawClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Bounds the wait for a reply to ten seconds, so that a silent service cannot hang the test.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() {
    close(fd_);
    if (events_ >= 0) close(events_);
  }

  bool connected() const { return connected_; }

  // Sends `message` (with `fd`) and returns the reply; empty when the
  // service closed the connection instead.
  std::vector<std::uint8_t> Ask(const std::vector<std::uint8_t>& message, int fd = -1) {
    // The service may already have closed the connection, so a failed send counts as no reply and
    // not as a test error.
    if (SendMessage(fd_, message.data(), message.size(), fd) != 0) return {};
    std::vector<std::uint8_t> reply(kMaxMessageSize);
    const ssize_t n = ReceiveMessage(fd_, reply.data(), reply.size());
    // Sequenced packets keep message boundaries, so one receive is one whole reply. End of
    // connection (0) and errors (negative) both become an empty vector.
    reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return reply;
  }

  // Opens the session. The hello must carry a descriptor: one end of a socket pair goes to the
  // service, the other stays in events_ until the client is destroyed. Call it once per client,
  // since a second call would overwrite events_.
  bool Hello() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    events_ = pair[0];
    const auto reply = Ask(Encode(MessageType::kHello, 1, HelloRequest{1, 0}), pair[1]);
    // This process's copy of the sent end is no longer needed once the reply is in.
    close(pair[1]);
    const auto hello = DecodeBody<HelloReply>(reply.data(), reply.size());
    return hello && hello->error == 0;
  }

  // The handle of an opened device, 0 on failure.
  std::uint32_t Open(const char* name) {
    OpenRequest request{};
    request.access = 0xC0000000u;
    EncodeName(name, request.name, &request.name_length);
    const auto reply = Ask(Encode(MessageType::kOpen, 2, request));
    const auto open = DecodeBody<OpenReply>(reply.data(), reply.size());
    return open && open->error == 0 ? open->handle : 0;
  }

 private:
  int fd_ = -1;
  int events_ = -1;
  bool connected_ = false;
};

class ProtocolTest : public ::testing::Test {
 protected:
  // The settings are stored and the card added before the server starts, so that device 0 can be
  // opened by the first client.
  void SetUp() override {
    ASSERT_EQ(trbtest::StoreDevice(0, trbtest::SettingsFor(kBoardTrb621)), 0u);
    sim::Scenario scenario;
    scenario.AddCard(0, kBoardTrb621, 0x300);
    auto created = sim::SimulatedSystem::Create(scenario);
    ASSERT_TRUE(created.ok());
    system_ = std::move(created.value());
    // mkdtemp writes the final name into its argument, so this must be a writable array.
    char pattern[] = "/tmp/trb-protocol-XXXXXX";
    dir_ = mkdtemp(pattern);
    server_ = std::make_unique<Server>(system_->kernel(),
                                       Server::Options{dir_ + "/s.sock", nullptr, nullptr});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override {
    // The server was built on the machine's kernel, so it has to go before the machine does.
    server_.reset();
    system_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path() const { return dir_ + "/s.sock"; }

  // A byte read of offset 8 on `handle` by `client`: the reply's error.
  static std::uint32_t ReadStatus(RawClient& client, std::uint32_t handle) {
    ControlRequest request{};
    request.handle = handle;
    request.code = kByteRead;
    request.in = {static_cast<std::uint32_t>(BufferKind::kInline), 0, 0, 4, 0};
    request.out = {static_cast<std::uint32_t>(BufferKind::kInline), 0, 0, 1, 0};
    const std::uint32_t offset = 8;
    const auto reply = client.Ask(Encode(MessageType::kControl, 3, request, &offset, 4));
    const std::uint8_t* extra = nullptr;
    std::size_t extra_size = 0;
    const auto io = DecodeBody<IoReply>(reply.data(), reply.size(), &extra, &extra_size);
    return io ? io->error : 0xFFFFFFFFu;
  }

  // Declared first and so destroyed last, after the machine and the server.
  TempHive hive_;
  std::unique_ptr<sim::SimulatedSystem> system_;
  std::string dir_;
  std::unique_ptr<Server> server_;
};

TEST_F(ProtocolTest, MessagesThatAreNotRequestsEndOnlyTheirOwnConnection) {
  // Connected and holding an open device before the bad messages start, and used again after them.
  RawClient good(path());
  ASSERT_TRUE(good.connected());
  ASSERT_TRUE(good.Hello());
  const std::uint32_t handle = good.Open("QELTRBS0");
  ASSERT_NE(handle, 0u);

  // Each header is wrong in one field: a size of 100 where sizeof(Header) bytes are sent, version
  // 99, or type 77. The bytes are copied raw into the list below, without Encode.
  Header wrong_size{100, static_cast<std::uint16_t>(MessageType::kStatus), kProtocolVersion, 1, 0};
  Header wrong_version{sizeof(Header), static_cast<std::uint16_t>(MessageType::kStatus), 99, 1, 0};
  Header unknown_type{sizeof(Header), 77, kProtocolVersion, 1, 0};
  const std::vector<std::vector<std::uint8_t>> hostile = {
      {1, 2, 3},  // shorter than a header
      std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&wrong_size),
                                reinterpret_cast<std::uint8_t*>(&wrong_size) + sizeof(Header)),
      std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&wrong_version),
                                reinterpret_cast<std::uint8_t*>(&wrong_version) + sizeof(Header)),
      std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&unknown_type),
                                reinterpret_cast<std::uint8_t*>(&unknown_type) + sizeof(Header)),
      EncodeEmpty(MessageType::kStatus, 1),                    // anything before the hello
      Encode(MessageType::kHello, 1, HelloRequest{}),          // a hello without its channel
      std::vector<std::uint8_t>(kMaxMessageSize + 100, 0xAB),  // longer than any message
  };
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    // A new connection for each message, because the one before has been ended. Connecting again
    // also shows that the server still accepts clients.
    RawClient bad(path());
    ASSERT_TRUE(bad.connected());
    EXPECT_TRUE(bad.Ask(hostile[i]).empty()) << "message " << i << " got a reply";
  }
  // A request without the body its type needs, after a proper hello.
  RawClient short_body(path());
  // Without the hello the message would be refused for coming too early, and the missing body
  // would go untested.
  ASSERT_TRUE(short_body.Hello());
  EXPECT_TRUE(short_body.Ask(EncodeEmpty(MessageType::kOpen, 5)).empty());

  EXPECT_EQ(ReadStatus(good, handle), 0u);
}

TEST_F(ProtocolTest, WellFormedRequestsWithBadContentsGetErrorReplies) {
  // One connection serves the whole test, so an error reply that also closed it would fail the
  // next step.
  RawClient client(path());
  ASSERT_TRUE(client.Hello());
  const std::uint32_t handle = client.Open("QELTRBS0");
  ASSERT_NE(handle, 0u);
  constexpr auto kInline = static_cast<std::uint32_t>(BufferKind::kInline);
  constexpr auto kArena = static_cast<std::uint32_t>(BufferKind::kArena);
  struct Case {
    const char* what;
    ControlRequest request;
    // How many bytes really follow the request, kept apart from the size the request claims.
    std::size_t inline_bytes;
    std::uint32_t error;
  };
  const std::uint32_t ok_flags = 0;
  // The rows start from the read that ReadStatus makes and spoil one part of it. In the second,
  // for example, the input claims 8 bytes while 4 are sent; in the third, the output is one byte
  // over kMaxInlineData.
  const Case cases[] = {
      {"unknown handle",
       {handle + 7, kByteRead, ok_flags, 0, {kInline, 0, 0, 4, 0}, {kInline, 0, 0, 1, 0}},
       4,
       ERROR_INVALID_HANDLE},
      {"inline size unlike the bytes sent",
       {handle, kByteRead, ok_flags, 0, {kInline, 0, 0, 8, 0}, {kInline, 0, 0, 1, 0}},
       4,
       ERROR_INVALID_PARAMETER},
      {"inline output beyond the limit",
       {handle,
        kByteRead,
        ok_flags,
        0,
        {kInline, 0, 0, 4, 0},
        {kInline, 0, 0, kMaxInlineData + 1, 0}},
       4,
       ERROR_INVALID_PARAMETER},
      {"arena segment never shared",
       {handle, kByteRead, ok_flags, 0, {kInline, 0, 0, 4, 0}, {kArena, 9, 0, 1, 0}},
       4,
       ERROR_INVALID_PARAMETER},
      {"unknown buffer kind",
       {handle, kByteRead, ok_flags, 0, {7, 0, 0, 4, 0}, {kInline, 0, 0, 1, 0}},
       0,
       ERROR_INVALID_PARAMETER},
      {"unknown flags",
       {handle, kByteRead, 0x80, 0, {kInline, 0, 0, 4, 0}, {kInline, 0, 0, 1, 0}},
       4,
       ERROR_INVALID_PARAMETER},
      {"overlapped without an operation number",
       {handle, kByteRead, kIoOverlapped, 0, {kInline, 0, 0, 4, 0}, {kInline, 0, 0, 1, 0}},
       4,
       ERROR_INVALID_PARAMETER},
  };
  // The first four bytes are the offset 8, little-endian. The array must be at least as long as
  // the largest inline_bytes.
  const std::uint8_t bytes[8] = {8, 0, 0, 0, 0, 0, 0, 0};
  for (const Case& c : cases) {
    const auto reply =
        client.Ask(Encode(MessageType::kControl, 9, c.request, bytes, c.inline_bytes));
    const std::uint8_t* extra = nullptr;
    std::size_t extra_size = 0;
    const auto io = DecodeBody<IoReply>(reply.data(), reply.size(), &extra, &extra_size);
    // Stops here, since without a reply there is no error to compare and the later rows would fail
    // for the same reason.
    ASSERT_TRUE(io) << c.what << ": no reply";
    EXPECT_EQ(io->error, c.error) << c.what;
  }
  // An overlapped read must name arena memory: the device writes it later.
  ReadRequest read{handle, kIoOverlapped, 1, 0, {kInline, 0, 0, 64, 0}};
  // The buffer is inline, which a read that waits for its completion could use but an overlapped
  // one must not.
  auto reply = client.Ask(Encode(MessageType::kRead, 10, read));
  auto io = DecodeBody<IoReply>(reply.data(), reply.size());
  ASSERT_TRUE(io);
  EXPECT_EQ(io->error, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));

  // A segment that could shrink under the service's mapping is refused.
  const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
  // As long as the segment request says, so the size is no reason to refuse it. Created without
  // MFD_ALLOW_SEALING, the file cannot be given a seal against shrinking.
  ASSERT_EQ(ftruncate(unsealed, 65536), 0);
  reply = client.Ask(Encode(MessageType::kAddSegment, 11, SegmentRequest{1, 0, 65536}), unsealed);
  close(unsealed);
  auto answer = DecodeBody<ErrorReply>(reply.data(), reply.size());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));

  // An event the service does not have.
  NameRequest name{};
  // The name is properly encoded, so the error is about the event being unknown and not about the
  // message.
  EncodeName("QEL_EVT_NONE0", name.name, &name.name_length);
  name.event = 1;
  reply = client.Ask(Encode(MessageType::kOpenEvent, 12, name));
  answer = DecodeBody<ErrorReply>(reply.data(), reply.size());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

  // The connection still serves.
  EXPECT_EQ(ReadStatus(client, handle), 0u);
}

}  // namespace
}  // namespace trbtest
