// Device files through a recording fake kernel driver: opening, synchronous
// and overlapped requests and reads, completion, cancellation and close.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <thread>

#include "platform/object_counts.h"
#include "platform/testing/fake_device.h"
#include "platform/testing/manual_time_source.h"

namespace {

using platform::testing::DeviceRequest;
using platform::testing::FakeDeviceProvider;
using platform::testing::ManualTimeSource;

constexpr DWORD kByteRead = 0x9C406400;
constexpr DWORD kStartDma = 0x9C402450;

class DeviceFilesTest : public testing::Test {
 protected:
  void SetUp() override { kernel_.AddDevice("QELTRBS0"); }
  void TearDown() override {
    for (HANDLE h : open_) CloseHandle(h);
  }

  HANDLE Open(DWORD flags = FILE_FLAG_OVERLAPPED, const char* name = "\\\\.\\QELTRBS0") {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) open_.push_back(h);
    return h;
  }
  void Close(HANDLE h) {
    std::erase(open_, h);
    EXPECT_TRUE(CloseHandle(h));
  }

  FakeDeviceProvider kernel_;
  std::vector<HANDLE> open_;
};

TEST(DeviceOpenTest, NoServiceOrUnknownNameFails) {
  // No provider installed: the machine service, which the test environment
  // neither runs nor lets the platform start.
  SetLastError(0);
  EXPECT_EQ(CreateFileA("\\\\.\\QELTRBS0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

  FakeDeviceProvider kernel;
  kernel.AddDevice("QELTRBS0");
  kernel.AddDevice("QELTRBS9", ERROR_ACCESS_DENIED);
  const struct {
    const char* name;
    DWORD error;
  } cases[] = {
      {"\\\\.\\QELTRBS1", ERROR_FILE_NOT_FOUND},
      {"QELTRBS0", ERROR_FILE_NOT_FOUND},  // not a device name
      {"\\\\.\\", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\QELTRBS9", ERROR_ACCESS_DENIED},  // the provider's own error
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileA(c.name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(kernel.open_devices(), 0);
}

TEST_F(DeviceFilesTest, SynchronousRequestIsRecordedAndAnswered) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(device), 0xFFFFFFFFu);
  EXPECT_EQ(kernel_.open_devices(), 1);

  kernel_.QueueReply({ERROR_SUCCESS, {0x5A, 0xEE}});  // more than fits: truncated
  std::uint32_t offset = 8;
  BYTE value = 0;
  DWORD returned = 99;
  EXPECT_TRUE(DeviceIoControl(device, kByteRead, &offset, 4, &value, 1, &returned, nullptr));
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(returned, 1u);

  kernel_.QueueReply({ERROR_GEN_FAILURE, {}});
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(device, kByteRead, &offset, 4, &value, 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));

  auto requests = kernel_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, kByteRead);
  EXPECT_EQ(requests[0].in, (std::vector<BYTE>{8, 0, 0, 0}));
  EXPECT_EQ(requests[0].out_size, 1u);
  EXPECT_FALSE(requests[0].overlapped);
  EXPECT_EQ(kernel_.unconsumed_replies(), 0u);
}

// A script whose replies are not all asked for fails the test that wrote it:
// the requests it expected never came.
TEST(FakeDeviceProviderTest, RepliesNeverAskedForFailTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        FakeDeviceProvider kernel;
        kernel.QueueReply({ERROR_SUCCESS, {0x01}});
      },
      "1 scripted kernel replies were never asked for");
}

TEST_F(DeviceFilesTest, BadBuffersAndHandlesAreRefused) {
  HANDLE device = Open();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD returned;
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(device, kByteRead, nullptr, 4, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(event, kByteRead, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  BYTE buffer[4];
  SetLastError(0);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  OVERLAPPED ov{};
  ov.hEvent = reinterpret_cast<HANDLE>(std::uintptr_t{0x7654320});
  SetLastError(0);
  EXPECT_FALSE(ReadFile(device, buffer, 4, &returned, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(kernel_.requests().empty());
  CloseHandle(event);
}

TEST_F(DeviceFilesTest, OverlappedReadPendsThenCompletes) {
  HANDLE device = Open();
  HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // reset by the issue
  OVERLAPPED ov{};
  ov.hEvent = done;
  std::uint16_t samples[4] = {};
  kernel_.QueueReply({ERROR_IO_PENDING, {0x10, 0x00, 0x20, 0x00, 0x30, 0x00}});

  SetLastError(0);
  DWORD read = 77;
  EXPECT_FALSE(ReadFile(device, samples, sizeof samples, &read, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
  DWORD transferred = 55;
  EXPECT_FALSE(GetOverlappedResult(device, &ov, &transferred, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(kernel_.pending_count(), 1u);
  ASSERT_EQ(kernel_.requests().size(), 1u);
  EXPECT_EQ(kernel_.requests()[0].kind, DeviceRequest::Kind::kRead);
  EXPECT_EQ(kernel_.requests()[0].out_size, 8u);
  EXPECT_TRUE(kernel_.requests()[0].overlapped);

  ASSERT_TRUE(kernel_.CompleteNext());
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ov.Internal, 0u);
  EXPECT_EQ(ov.InternalHigh, 6u);
  EXPECT_EQ(samples[0], 0x10);
  EXPECT_EQ(samples[2], 0x30);
  EXPECT_EQ(samples[3], 0);
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &transferred, FALSE));
  EXPECT_EQ(transferred, 6u);
  CloseHandle(done);
}

TEST_F(DeviceFilesTest, OverlappedRequestFinishedInTheCallSetsTheEvent) {
  HANDLE device = Open();
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = done;
  BYTE record[24] = {};
  kernel_.QueueReply({ERROR_SUCCESS, {1, 2, 3}});
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(device, kStartDma, record, 24, record, 24, &returned, &ov));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(ov.Internal, 0u);
  EXPECT_EQ(ov.InternalHigh, 3u);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);

  // A failure in the call reports its error; the event is not set.
  ResetEvent(done);
  kernel_.QueueReply({ERROR_NOT_READY, {}});
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(device, kStartDma, record, 24, record, 24, &returned, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
  CloseHandle(done);
}

TEST_F(DeviceFilesTest, HandleOpenedWithoutOverlappedFlagIsSynchronous) {
  HANDLE device = Open(0);
  OVERLAPPED ov{};
  BYTE buffer[2];
  kernel_.QueueReply({ERROR_IO_PENDING, {}});  // a device may not keep it
  DWORD read;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(device, buffer, 2, &read, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(kernel_.requests()[0].overlapped);
  EXPECT_EQ(kernel_.pending_count(), 0u);
}

TEST_F(DeviceFilesTest, GetOverlappedResultWaitsInVirtualTime) {
  ManualTimeSource time;
  HANDLE device = Open();
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[4];
  kernel_.QueueReply({ERROR_IO_PENDING, {9, 9, 9, 9}});
  EXPECT_FALSE(ReadFile(device, buffer, 4, nullptr, &ov));
  time.At(3'000'000, [&] { kernel_.CompleteNext(); });
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &transferred, TRUE));
  EXPECT_EQ(transferred, 4u);
  EXPECT_EQ(time.NowNs(), 3'000'000u);
  CloseHandle(ov.hEvent);
}

TEST_F(DeviceFilesTest, CompletionFromAnotherThreadWakesTheWaiter) {
  HANDLE device = Open();
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[4];
  kernel_.QueueReply({ERROR_IO_PENDING, {1, 2, 3, 4}});
  EXPECT_FALSE(ReadFile(device, buffer, 4, nullptr, &ov));
  std::thread completer([&] { kernel_.CompleteNext(); });
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  completer.join();
  EXPECT_EQ(buffer[3], 4);
  CloseHandle(ov.hEvent);
}

TEST_F(DeviceFilesTest, CancelIoAbortsWhatIsOutstanding) {
  HANDLE device = Open();
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[4] = {};
  kernel_.QueueReply({ERROR_IO_PENDING, {1, 2, 3, 4}});
  EXPECT_FALSE(ReadFile(device, buffer, 4, nullptr, &ov));
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(kernel_.cancellations(), 1);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  DWORD transferred = 1;
  EXPECT_FALSE(GetOverlappedResult(device, &ov, &transferred, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(transferred, 0u);
  EXPECT_EQ(buffer[0], 0);
  CloseHandle(ov.hEvent);
}

TEST_F(DeviceFilesTest, CloseAbortsOutstandingReadsBeforeReturning) {
  HANDLE device = Open();
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[4];
  kernel_.QueueReply({ERROR_IO_PENDING, {}});
  EXPECT_FALSE(ReadFile(device, buffer, 4, nullptr, &ov));
  Close(device);
  EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(kernel_.open_devices(), 0);
  EXPECT_EQ(kernel_.pending_count(), 0u);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(ov.hEvent);
}

// A device that ignores cancellation and completes whenever it likes, as a
// driver finishing a transfer on its own thread can.
class StubbornDevice : public platform::KernelDevice {
 public:
  explicit StubbornDevice(std::shared_ptr<platform::PendingIo>* kept) : kept_(kept) {}
  DWORD Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*,
                std::shared_ptr<platform::PendingIo> pending) override {
    *kept_ = std::move(pending);
    return ERROR_IO_PENDING;
  }

 private:
  std::shared_ptr<platform::PendingIo>* kept_;
};

class StubbornProvider : public platform::DeviceProvider {
 public:
  StubbornProvider() { platform::SetDeviceProvider(this); }
  ~StubbornProvider() override { platform::SetDeviceProvider(nullptr); }
  std::unique_ptr<platform::KernelDevice> Open(std::string_view, DWORD, DWORD*) override {
    return std::make_unique<StubbornDevice>(&kept);
  }
  std::shared_ptr<platform::PendingIo> kept;
};

// A device that completes the request from inside the call, before it
// returns ERROR_IO_PENDING, as a driver whose transfer finished at once may.
class InstantDevice : public platform::KernelDevice {
 public:
  DWORD Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*,
                std::shared_ptr<platform::PendingIo> pending) override {
    pending->Complete(ERROR_SUCCESS, 24);
    pending->Complete(ERROR_GEN_FAILURE, 0);  // a second completion is ignored
    return ERROR_IO_PENDING;
  }
};

class InstantProvider : public platform::DeviceProvider {
 public:
  InstantProvider() { platform::SetDeviceProvider(this); }
  ~InstantProvider() override { platform::SetDeviceProvider(nullptr); }
  std::unique_ptr<platform::KernelDevice> Open(std::string_view, DWORD, DWORD*) override {
    return std::make_unique<InstantDevice>();
  }
};

TEST(DeviceCompletionTest, CompletionInsideTheCallNeedsNoOtherThread) {
  InstantProvider provider;
  HANDLE device = CreateFileA("\\\\.\\QELTRBS2", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(device, kStartDma, nullptr, 0, nullptr, 0, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &transferred, FALSE));
  EXPECT_EQ(transferred, 24u);
  CloseHandle(ov.hEvent);
  CloseHandle(device);
}

TEST_F(DeviceFilesTest, DeviceHandleIsSignalledWhenItsOperationCompletes) {
  HANDLE device = Open();
  EXPECT_EQ(WaitForSingleObject(device, 0), WAIT_OBJECT_0);
  OVERLAPPED ov{};  // no event: the caller waits on the handle itself
  BYTE buffer[2];
  kernel_.QueueReply({ERROR_IO_PENDING, {7, 7}});
  EXPECT_FALSE(ReadFile(device, buffer, 2, nullptr, &ov));
  EXPECT_EQ(WaitForSingleObject(device, 0), WAIT_TIMEOUT);
  kernel_.CompleteNext();
  EXPECT_EQ(WaitForSingleObject(device, 0), WAIT_OBJECT_0);
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &transferred, TRUE));
  EXPECT_EQ(transferred, 2u);
}

TEST(DeviceCloseTest, CompletionAfterCloseLeavesTheCallersBlockAlone) {
  StubbornProvider provider;
  HANDLE device = CreateFileA("\\\\.\\QELTRBS4", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto ov = std::make_unique<OVERLAPPED>();
  ov->hEvent = event;
  EXPECT_FALSE(DeviceIoControl(device, kStartDma, nullptr, 0, nullptr, 0, nullptr, ov.get()));
  ASSERT_NE(provider.kept, nullptr);
  EXPECT_TRUE(CloseHandle(device));

  // The caller may free its block once the handle is closed; fill it with a
  // pattern to see whether anything still writes there.
  std::memset(ov.get(), 0xAB, sizeof(OVERLAPPED));
  provider.kept->Complete(ERROR_SUCCESS, 24);
  provider.kept.reset();
  OVERLAPPED pattern;
  std::memset(&pattern, 0xAB, sizeof pattern);
  EXPECT_EQ(std::memcmp(ov.get(), &pattern, sizeof pattern), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
  EXPECT_EQ(platform::CountObjects().device_handles, 0u);
}

}  // namespace
