// Device files through a recording fake kernel driver: opening, synchronous
// and overlapped requests and reads, completion, cancellation and close.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/object_counts.h"
#include "platform/testing/fake_device.h"
#include "platform/testing/manual_time_source.h"

namespace {

using platform::testing::DeviceRequest;
using platform::testing::FakeDeviceProvider;
using platform::testing::ManualTimeSource;

// Drives the Win32 device calls from open to close against kernel devices supplied by the tests,
// and checks return values, last errors, events and the caller's OVERLAPPED block. A provider,
// once installed, answers CreateFileA with a device object, and later requests on that handle go
// to the object. Scripted replies must be queued before the call that consumes them; a pending one
// is finished by a separate completion, a cancellation or a close. The later tests use small
// hand-written devices to reach cases the script cannot: late, immediate, nested and racing
// requests, with a count of live devices showing when one is released.
constexpr DWORD kByteRead = 0x9C406400;
constexpr DWORD kStartDma = 0x9C402450;

// Fixture with one fake device installed. Handles made through Open are remembered and closed in
// TearDown, which runs before the members are destroyed, so the fake still exists when its devices
// close.
class DeviceFilesTest : public testing::Test {
 protected:
  void SetUp() override { kernel_.AddDevice("QELTRBS0"); }
  void TearDown() override {
    for (HANDLE h : open_) CloseHandle(h);
  }

  HANDLE Open(DWORD flags = FILE_FLAG_OVERLAPPED, const char* name = "\\\\.\\QELTRBS0") {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    // A failed open is not remembered, so TearDown does not try to close INVALID_HANDLE_VALUE.
    if (h != INVALID_HANDLE_VALUE) open_.push_back(h);
    return h;
  }
  // Use this instead of CloseHandle for a handle from Open: it takes the value off the list first,
  // so TearDown does not close it a second time.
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

  // From here on opens are answered by the fake instead of the machine service, so the check above
  // has to come first.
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
    // Three rows in a row expect the same error; clearing it each time keeps a value left by the
    // previous row from passing for this one.
    SetLastError(0);
    EXPECT_EQ(CreateFileA(c.name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // A refused open, including the one the provider itself denies, must leave no device behind.
  EXPECT_EQ(kernel.open_devices(), 0);
}

// Queued replies are used in order, one per request: the first succeeds, the second fails, and the
// record kept by the fake is compared afterwards.
TEST_F(DeviceFilesTest, SynchronousRequestIsRecordedAndAnswered) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Handle values must fit in 32 bits even where HANDLE is a 64-bit pointer.
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(device), 0xFFFFFFFFu);
  EXPECT_EQ(kernel_.open_devices(), 1);

  kernel_.QueueReply({ERROR_SUCCESS, {0x5A, 0xEE}});  // more than fits: truncated
  std::uint32_t offset = 8;
  BYTE value = 0;
  // Starts at a value the call cannot produce with a one-byte buffer, so the check for 1 proves
  // that the count was written.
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
  // The four input bytes are the offset 8 in little-endian order, lowest byte first.
  EXPECT_EQ(requests[0].in, (std::vector<BYTE>{8, 0, 0, 0}));
  EXPECT_EQ(requests[0].out_size, 1u);
  // The handle was opened with FILE_FLAG_OVERLAPPED, yet a null OVERLAPPED pointer makes this one
  // request synchronous.
  EXPECT_FALSE(requests[0].overlapped);
  EXPECT_EQ(kernel_.unconsumed_replies(), 0u);
}

// A script whose replies are not all asked for fails the test that wrote it:
// the requests it expected never came.
TEST(FakeDeviceProviderTest, RepliesNeverAskedForFailTheTest) {
  // The inner braces destroy the fake while the macro is still capturing failures, so the failure
  // raised by its destructor is caught here. The text is matched as a substring.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeDeviceProvider kernel;
        kernel.QueueReply({ERROR_SUCCESS, {0x01}});
      },
      "1 scripted kernel replies were never asked for");
}

// Each refusal must happen before the kernel is reached, which the empty request list at the end
// confirms.
TEST_F(DeviceFilesTest, BadBuffersAndHandlesAreRefused) {
  HANDLE device = Open();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD returned;
  SetLastError(0);
  // A null input buffer with a length of 4 is an access error; null with length 0, as in the next
  // call, is a legal empty buffer.
  EXPECT_FALSE(DeviceIoControl(device, kByteRead, nullptr, 4, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  SetLastError(0);
  // The event is a live handle of the wrong kind, and the buffers are empty, so the handle alone
  // can be the reason for the refusal.
  EXPECT_FALSE(DeviceIoControl(event, kByteRead, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  BYTE buffer[4];
  SetLastError(0);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  OVERLAPPED ov{};
  // The device and buffer are good here; the made-up event handle in the OVERLAPPED must be enough
  // to refuse the read.
  ov.hEvent = reinterpret_cast<HANDLE>(std::uintptr_t{0x7654320});
  SetLastError(0);
  EXPECT_FALSE(ReadFile(device, buffer, 4, &returned, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(kernel_.requests().empty());
  CloseHandle(event);
}

// Follows one read through both states: outstanding after the call, then finished by CompleteNext,
// with the event, the OVERLAPPED fields and GetOverlappedResult checked in each.
TEST_F(DeviceFilesTest, OverlappedReadPendsThenCompletes) {
  HANDLE device = Open();
  HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // reset by the issue
  OVERLAPPED ov{};
  ov.hEvent = done;
  std::uint16_t samples[4] = {};
  // ERROR_IO_PENDING makes the fake hold these bytes until CompleteNext. Six bytes for an
  // eight-byte buffer is a short read: three samples arrive, 0x10, 0x20 and 0x30, and the fourth
  // keeps its 0.
  kernel_.QueueReply({ERROR_IO_PENDING, {0x10, 0x00, 0x20, 0x00, 0x30, 0x00}});

  SetLastError(0);
  DWORD read = 77;
  EXPECT_FALSE(ReadFile(device, samples, sizeof samples, &read, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // Internal holds a Win32 error code here, not an NTSTATUS: ERROR_IO_PENDING while the read is
  // outstanding, 0 once it has succeeded.
  EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
  DWORD transferred = 55;
  // With FALSE as the last argument the call does not wait; it reports ERROR_IO_INCOMPLETE and
  // leaves the read outstanding.
  EXPECT_FALSE(GetOverlappedResult(device, &ov, &transferred, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(kernel_.pending_count(), 1u);
  ASSERT_EQ(kernel_.requests().size(), 1u);
  EXPECT_EQ(kernel_.requests()[0].kind, DeviceRequest::Kind::kRead);
  // The request records the room offered, 4 samples of 2 bytes, while InternalHigh later gives the
  // 6 bytes delivered.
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

// A request answered with something other than ERROR_IO_PENDING is finished when the call returns.
// On success the count comes back both directly and in the OVERLAPPED, and the event is set as for
// a later completion.
TEST_F(DeviceFilesTest, OverlappedRequestFinishedInTheCallSetsTheEvent) {
  HANDLE device = Open();
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = done;
  BYTE record[24] = {};
  kernel_.QueueReply({ERROR_SUCCESS, {1, 2, 3}});
  DWORD returned = 0;
  // One buffer serves as input and output; the reply overwrites its first 3 of 24 bytes.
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

// The open flag decides, not the OVERLAPPED pointer: on a handle opened with flags 0 the request
// reaches the device as synchronous even though a block is passed.
TEST_F(DeviceFilesTest, HandleOpenedWithoutOverlappedFlagIsSynchronous) {
  HANDLE device = Open(0);
  OVERLAPPED ov{};
  BYTE buffer[2];
  kernel_.QueueReply({ERROR_IO_PENDING, {}});  // a device may not keep it
  DWORD read;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(device, buffer, 2, &read, &ov));
  // A synchronous caller has no way to collect a result later, so a device that answers pending is
  // turned into a plain failure and nothing stays outstanding.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(kernel_.requests()[0].overlapped);
  EXPECT_EQ(kernel_.pending_count(), 0u);
}

TEST_F(DeviceFilesTest, GetOverlappedResultWaitsInVirtualTime) {
  // Replaces the clock for this test, so the wait below takes no real time and its end can be
  // checked to the nanosecond.
  ManualTimeSource time;
  HANDLE device = Open();
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[4];
  kernel_.QueueReply({ERROR_IO_PENDING, {9, 9, 9, 9}});
  EXPECT_FALSE(ReadFile(device, buffer, 4, nullptr, &ov));
  // Schedules the completion at 3 ms of virtual time. Nothing else finishes the read, so the
  // waiting call below has to move the clock forward to that point to return.
  time.At(3'000'000, [&] { kernel_.CompleteNext(); });
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &transferred, TRUE));
  EXPECT_EQ(transferred, 4u);
  // The clock stands exactly at the completion time: the wait neither returned early nor ran past
  // it.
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
  // The completion may come before or after the wait below begins. The event is manual-reset and
  // stays set, so both orders end the wait.
  std::thread completer([&] { kernel_.CompleteNext(); });
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  // CompleteNext may still be running on the other thread when the wait ends; joining first keeps
  // the event open until it has finished with it.
  completer.join();
  EXPECT_EQ(buffer[3], 4);
  CloseHandle(ov.hEvent);
}

TEST_F(DeviceFilesTest, CancelIoAbortsWhatIsOutstanding) {
  HANDLE device = Open();
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE buffer[4] = {};
  // The reply carries data on purpose: the buffer still being 0 at the end shows that a cancelled
  // read delivers nothing.
  kernel_.QueueReply({ERROR_IO_PENDING, {1, 2, 3, 4}});
  EXPECT_FALSE(ReadFile(device, buffer, 4, nullptr, &ov));
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(kernel_.cancellations(), 1);
  // Cancellation counts as completion, so the event is set already and the result call below
  // returns at once although it is told to wait.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  // Starts at 1 so that the later check for 0 shows the failing call wrote the count.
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
  // The checks that follow do not wait: the abort has to be visible in the OVERLAPPED and the
  // event by the time CloseHandle returns, because the caller may then reuse both.
  Close(device);
  EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(kernel_.open_devices(), 0);
  EXPECT_EQ(kernel_.pending_count(), 0u);
  SetLastError(0);
  // The value is dead after the first close, and a second close must fail rather than reach
  // anything.
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(ov.hEvent);
}

// A device that ignores cancellation and completes whenever it likes, as a
// driver finishing a transfer on its own thread can.
class StubbornDevice : public platform::KernelDevice {
 public:
  // The slot belongs to the provider, not the device, so the pending operation can still be
  // completed after closing the handle has released the device.
  explicit StubbornDevice(std::shared_ptr<platform::PendingIo>* kept) : kept_(kept) {}
  // Stores the operation and reports it pending without touching the buffers. A further request
  // would overwrite the slot, so it holds one operation at a time.
  DWORD Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*,
                const std::shared_ptr<platform::PendingIo>& pending) override {
    *kept_ = pending;
    return ERROR_IO_PENDING;
  }

 private:
  std::shared_ptr<platform::PendingIo>* kept_;
};

// Installs itself for its own lifetime and accepts any name. Its public slot lets the test finish
// the request whenever it chooses.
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
  // Completes with 24 bytes and no error, then tries to complete again with a failure; the result
  // seen by the caller must be that of the first call.
  DWORD Control(DWORD, const void*, DWORD, void*, DWORD, DWORD*,
                const std::shared_ptr<platform::PendingIo>& pending) override {
    pending->Complete(ERROR_SUCCESS, 24);
    pending->Complete(ERROR_GEN_FAILURE, 0);  // a second completion is ignored
    return ERROR_IO_PENDING;
  }
};

// Installed from construction to destruction; opens succeed for any name.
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
  // The caller still sees FALSE with ERROR_IO_PENDING although the operation has finished, so it
  // follows the same path as for a slow device.
  EXPECT_FALSE(DeviceIoControl(device, kStartDma, nullptr, 0, nullptr, 0, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // A wait of 0 suffices because the completion ran on this thread, inside the call above.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &transferred, FALSE));
  EXPECT_EQ(transferred, 24u);
  CloseHandle(ov.hEvent);
  CloseHandle(device);
}

TEST_F(DeviceFilesTest, DeviceHandleIsSignalledWhenItsOperationCompletes) {
  HANDLE device = Open();
  // An idle device handle is signalled. Issuing the read clears it and the completion sets it
  // again, which is what lets a caller without an event wait on the handle.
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

// The late completion arrives when the handle is closed and the caller's block may be gone, so it
// must write neither to the block nor to the event.
TEST(DeviceCloseTest, CompletionAfterCloseLeavesTheCallersBlockAlone) {
  StubbornProvider provider;
  HANDLE device = CreateFileA("\\\\.\\QELTRBS4", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto ov = std::make_unique<OVERLAPPED>();
  ov->hEvent = event;
  EXPECT_FALSE(DeviceIoControl(device, kStartDma, nullptr, 0, nullptr, 0, nullptr, ov.get()));
  // The test's own reference keeps the operation object alive past the close, so completing it
  // later is legal.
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
  // The event was created unset and is manual-reset, so a timeout here shows that neither the
  // close nor the late completion signalled it.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
  EXPECT_EQ(platform::CountObjects().device_handles, 0u);
}

// Requests and closes of the same handles at once. A device counts itself
// alive and checks in every request that it still is, so a request reaching
// a released device fails here (and under the sanitizers, at the access).
struct HookedDevices {
  // Raised by the device's constructor and lowered by its destructor. It is atomic because a
  // device may be destroyed on whichever thread uses it last.
  std::atomic<int> alive{0};
  // Runs inside every request, with the device's own name.
  std::function<DWORD(const std::string& name)> hook;
};

// Answers a request with the last character of its name, so a test can tell which device was
// reached, and runs the shared hook in the middle, where a test can block, nest or close.
class HookedDevice : public platform::KernelDevice {
 public:
  HookedDevice(HookedDevices* devices, std::string name)
      : devices_(devices), name_(std::move(name)) {
    devices_->alive.fetch_add(1);
  }
  ~HookedDevice() override {
    // Wipes the mark so that a request touching a released device no longer finds kMagic. The
    // member is volatile so that this last store is not dropped as dead.
    magic_ = 0;
    devices_->alive.fetch_sub(1);
  }
  DWORD Control(DWORD, const void*, DWORD, void* out, DWORD out_size, DWORD* returned,
                const std::shared_ptr<platform::PendingIo>&) override {
    // The mark is tested on entry and again after the hook, since the hook may close this device's
    // handle or block while another thread does.
    if (magic_ != kMagic) return ERROR_GEN_FAILURE;
    const DWORD error = devices_->hook ? devices_->hook(name_) : ERROR_SUCCESS;
    if (out_size >= 1) static_cast<BYTE*>(out)[0] = static_cast<BYTE>(name_.back());
    *returned = out_size >= 1 ? 1 : 0;
    return magic_ == kMagic ? error : ERROR_GEN_FAILURE;
  }

 private:
  static constexpr std::uint32_t kMagic = 0x600DF00D;
  HookedDevices* devices_;
  std::string name_;
  volatile std::uint32_t magic_ = kMagic;
};

// Installs itself while it lives and gives each device a raw pointer to the shared state, which
// the device's destructor uses too.
class HookedProvider : public platform::DeviceProvider {
 public:
  HookedProvider() { platform::SetDeviceProvider(this); }
  ~HookedProvider() override { platform::SetDeviceProvider(nullptr); }
  std::unique_ptr<platform::KernelDevice> Open(std::string_view name, DWORD, DWORD*) override {
    return std::make_unique<HookedDevice>(&devices, std::string(name));
  }
  HookedDevices devices;
};

// Opens with flags 0, so requests on these handles are synchronous and finish on the calling
// thread.
HANDLE OpenHooked(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The byte a hooked device answers: the last character of its name.
bool Ask(HANDLE device, BYTE* answer, DWORD* error = nullptr) {
  // The hooked device ignores its input; this is just a valid four-byte buffer.
  std::uint32_t offset = 0;
  DWORD returned = 0;
  *answer = 0;
  SetLastError(0);
  const bool ok = DeviceIoControl(device, kByteRead, &offset, 4, answer, 1, &returned, nullptr);
  // The last error is read straight after the call, before anything else can change it, and is
  // reported as success when the call succeeded.
  if (error != nullptr) *error = ok ? ERROR_SUCCESS : GetLastError();
  return ok;
}

// CloseHandle does not wait for a request in flight on another thread; the
// device lives until that request is done and goes with it.
TEST(DeviceCloseTest, RequestInFlightKeepsTheDeviceUntilItReturns) {
  HookedProvider provider;
  HANDLE device = OpenHooked("\\\\.\\QELTRBS1");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // The first promise tells the main thread that the request is inside the device; the second lets
  // the request go on. Together they place the close in the middle of the request without
  // sleeping.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // A promise can be set once, so the hook may run once. The second Ask below is refused at the
  // handle and does not get here.
  provider.devices.hook = [&](const std::string&) {
    entered.set_value();
    released.wait();
    return ERROR_SUCCESS;
  };
  int alive_after_request = -1;
  BYTE answer = 0;
  bool answered = false;
  std::thread request([&] {
    answered = Ask(device, &answer);
    // Read on the requesting thread right after its call returns: 0 shows that the end of the
    // request released the device, not some later step.
    alive_after_request = provider.devices.alive.load();
  });
  entered.get_future().wait();
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(provider.devices.alive.load(), 1);  // still in use
  DWORD error = 0;
  BYTE ignored;
  // The closed handle refuses new requests at once, although the device behind it is still busy
  // with the old one.
  EXPECT_FALSE(Ask(device, &ignored, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  release.set_value();
  request.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, '1');
  EXPECT_EQ(alive_after_request, 0);
  EXPECT_EQ(platform::CountObjects().device_handles, 0u);
}

// A request may close its own handle, or issue requests on other handles,
// from inside the device: nested deeper than a thread keeps pins for, the
// requests still reach the right devices, and a device closed under its own
// request goes when that request returns.
TEST(DeviceCloseTest, NestedRequestsAndACloseFromInside) {
  HookedProvider provider;
  constexpr int kHandles = 7;
  std::vector<HANDLE> handles;
  for (int i = 0; i < kHandles; ++i) {
    handles.push_back(OpenHooked(("\\\\.\\QELTRBS" + std::to_string(i)).c_str()));
    ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE);
  }
  std::string answers;
  // Each device asks the next before it answers, so seven requests are open at once on one thread.
  // The innermost returns first: device 5 appends '6', then device 4 appends '5', down to device 0
  // appending '1', which gives "654321". The '0' goes to the outer caller.
  provider.devices.hook = [&](const std::string& name) {
    const int n = name.back() - '0';
    if (n + 1 < kHandles) {
      BYTE inner = 0;
      if (!Ask(handles[n + 1], &inner)) return ERROR_GEN_FAILURE;
      answers += static_cast<char>(inner);
    }
    return ERROR_SUCCESS;
  };
  BYTE answer = 0;
  EXPECT_TRUE(Ask(handles[0], &answer));
  EXPECT_EQ(answer, '0');
  EXPECT_EQ(answers, "654321");

  int alive_inside = -1;
  // Closes the handle whose request is running. The count read right after the close must still be
  // 7; once the request returns it is 6.
  provider.devices.hook = [&](const std::string&) {
    EXPECT_TRUE(CloseHandle(handles[3]));
    alive_inside = provider.devices.alive.load();
    return ERROR_SUCCESS;
  };
  EXPECT_TRUE(Ask(handles[3], &answer));
  EXPECT_EQ(answer, '3');
  EXPECT_EQ(alive_inside, kHandles);
  EXPECT_EQ(provider.devices.alive.load(), kHandles - 1);
  // Removes the closing hook so that the requests and closes below cannot trigger it again.
  provider.devices.hook = nullptr;
  DWORD error = 0;
  EXPECT_FALSE(Ask(handles[3], &answer, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (int i = 0; i < kHandles; ++i) {
    if (i != 3) {
      EXPECT_TRUE(CloseHandle(handles[i]));
    }
  }
  EXPECT_EQ(provider.devices.alive.load(), 0);
}

// Handles whose values are 4096 apart share a place in the request path's
// index: the second device is found through the handle table, and each
// request still reaches its own device, before and after the first closes.
TEST(DeviceCloseTest, HandlesSharingAnIndexPlaceReachTheirOwnDevices) {
  HookedProvider provider;
  HANDLE first = OpenHooked("\\\\.\\QELTRBS1");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  const auto value = [](HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); };
  // Handle values are handed out in steps of 4 to every kind of handle.
  std::vector<HANDLE> events;
  // Fills up handle values until the next one, the last plus 4, falls on the same remainder as the
  // first device. With consecutive values that takes 1023 events: 1024 steps of 4 make 4096. The
  // cap of 5000 ends the loop if the values do not follow that pattern.
  while (events.size() < 5000 &&
         (events.empty() || (value(events.back()) + 4) % 4096 != value(first) % 4096)) {
    events.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  }
  HANDLE second = OpenHooked("\\\\.\\QELTRBS2");
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // The events were needed just to advance the values; the second device keeps its own when they
  // are closed.
  for (HANDLE e : events) CloseHandle(e);
  if (value(second) % 4096 != value(first) % 4096) GTEST_SKIP() << "handle values not in step";

  BYTE answer = 0;
  EXPECT_TRUE(Ask(first, &answer));
  EXPECT_EQ(answer, '1');
  EXPECT_TRUE(Ask(second, &answer));
  EXPECT_EQ(answer, '2');
  EXPECT_TRUE(CloseHandle(first));
  DWORD error = 0;
  // The second device shares this place and is still open. A lookup that trusted the place without
  // comparing the full handle would answer '2' here instead of failing.
  EXPECT_FALSE(Ask(first, &answer, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(Ask(second, &answer));
  EXPECT_EQ(answer, '2');
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_EQ(provider.devices.alive.load(), 0);
}

// Threads issue requests on handles that another thread keeps closing and
// reopening: every request either reaches a live device of the name its
// handle was opened for, or fails with ERROR_INVALID_HANDLE; nothing is
// released early or kept after the last close (run under the thread
// sanitizer too).
TEST(DeviceCloseTest, RequestsRacingClosesReachLiveDevicesOnly) {
  HookedProvider provider;
  constexpr int kHandles = 3;
  constexpr int kReaders = 3;
  constexpr int kRequests = 3000;
  constexpr int kReopens = 300;
  // Atomic slots, because the readers load handles while the main thread swaps them.
  std::atomic<HANDLE> handles[kHandles];
  for (int i = 0; i < kHandles; ++i) {
    handles[i] = OpenHooked(("\\\\.\\QELTRBS" + std::to_string(i)).c_str());
    ASSERT_NE(handles[i].load(), INVALID_HANDLE_VALUE);
  }
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  readers.reserve(kReaders);
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      for (int i = 0; i < kRequests; ++i) {
        // Readers start on different handles: reader 0 goes 0, 1, 2 and reader 1 goes 1, 2, 0,
        // which spreads the requests over the handles being replaced.
        const int n = (i + r) % kHandles;
        BYTE answer = 0;
        DWORD error = 0;
        if (Ask(handles[n].load(), &answer, &error)) {
          answered.fetch_add(1);
          // Slot n holds devices whose name ends in digit n, so slot 1 must answer '1'; anything
          // else means the request reached another device.
          if (answer != '0' + n) wrong.fetch_add(1);
        } else if (error != ERROR_INVALID_HANDLE) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (int i = 0; i < kReopens; ++i) {
    const int n = i % kHandles;
    HANDLE fresh = OpenHooked(("\\\\.\\QELTRBS" + std::to_string(n)).c_str());
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    // The new handle is published before the old one is closed, so a slot does not hold a handle
    // already closed. A reader gets ERROR_INVALID_HANDLE when it loaded the old value before the
    // swap and used it after the close.
    EXPECT_TRUE(CloseHandle(handles[n].exchange(fresh)));
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Guards against an empty pass: if all requests had failed with ERROR_INVALID_HANDLE, the count
  // of wrong answers would be 0 as well.
  EXPECT_GT(answered.load(), 0);
  // With the readers joined no request is in flight, so the devices left are the three in the
  // slots; a higher count would mean a closed one was kept.
  EXPECT_EQ(provider.devices.alive.load(), kHandles);
  for (auto& h : handles) EXPECT_TRUE(CloseHandle(h.load()));
  EXPECT_EQ(provider.devices.alive.load(), 0);
  EXPECT_EQ(platform::CountObjects().device_handles, 0u);
}

}  // namespace
