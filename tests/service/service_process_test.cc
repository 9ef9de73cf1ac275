// The machine service as a process of its own: started by the platform when
// a program opens a device, shared by several programs, keeping the cards'
// state from one program to the next, and surviving the faults of its
// clients (and they of it). Real time: every wait has a generous deadline
// and looks at a condition; none sleeps for a fixed time and then asserts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/device_list.h"
#include "core/settings_store.h"
#include "platform/service_client.h"
#include "qeltrbs.h"
#include "support/configured_device.h"
#include "support/temp_hive.h"

extern char** environ;

namespace trbtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(20);

// Polls `condition` until it holds or the deadline passes.
bool Eventually(const std::function<bool()>& condition) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Another program, its standard output on a pipe.
struct Program {
  pid_t pid = -1;
  int out = -1;
};

class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/trb-service-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    socket_ = dir_ + "/trbsimd.sock";
    // For this process and every program it starts: this test's hive and
    // service, started on demand.
    setenv("TRB_HIVE", hive_.path().c_str(), 1);
    setenv(platform::kServiceSocketVariable, socket_.c_str(), 1);
    setenv(platform::kServiceAutoStartVariable, "1", 1);
  }

  void TearDown() override {
    while (qel::DeviceList != nullptr) {
      DeviceHandle h = reinterpret_cast<DeviceHandle>(qel::DeviceList);
      qel::DeviceList->reference_count = 1;
      DeviceClose(&h);
    }
    for (Program& p : programs_) Kill(p);
    platform::StopService(socket_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Configure(std::uint32_t device, std::uint32_t board, std::uint16_t base) {
    qel::DeviceSettings s = trbtest::SettingsFor(board, base);
    s.CJCChannel = 0xFFFFFFFFu;
    if (board == kBoardTrb610) {
      s.ao[0] = {0, 0, 5.0f, -5.0f, 0.0f, 0.0f};
      s.ao[1] = s.ao[0];
    }
    ASSERT_EQ(trbtest::StoreDevice(device, s), 0u);
  }

  Program Start(const std::vector<std::string>& words) {
    int pipe_fds[2];
    EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    int input[2];
    EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    Program program;
    EXPECT_EQ(posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    close(input[0]);
    inputs_.push_back(input[1]);  // kept open: the program waits on it
    program.out = pipe_fds[0];
    programs_.push_back(program);
    return program;
  }

  // The program's next line of output ("" at its end or the deadline).
  static std::string Line(const Program& program) {
    std::string line;
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
      pollfd p{program.out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(program.out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Runs a program to its end: its exit code, its output in *output.
  int Run(const std::vector<std::string>& words, std::string* output) {
    Program program = Start(words);
    output->clear();
    for (std::string line; !(line = Line(program)).empty();) *output += line + "\n";
    return Wait(program);
  }

  static int Wait(Program& program) {
    int status = 0;
    if (program.pid > 0 && waitpid(program.pid, &status, 0) == program.pid) {
      program.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
  }

  static void Kill(Program& program) {
    if (program.pid > 0) {
      kill(program.pid, SIGKILL);
      Wait(program);
    }
    if (program.out >= 0) close(program.out);
    program.out = -1;
  }

  nlohmann::json Status() {
    std::string text;
    if (platform::QueryServiceStatus(socket_, &text) != 0) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
  }

  static DeviceHandle Open(std::uint32_t device) {
    DeviceHandle h = 0;
    EXPECT_EQ(DeviceOpen(device, &h), 0u);
    return h;
  }

  TempHive hive_;
  std::string dir_;
  std::string socket_;
  std::vector<Program> programs_;
  std::vector<int> inputs_;
};

TEST_F(ServiceProcessTest, AnOutputSetByOneProgramIsReadBackByTheNext) {
  Configure(0, kBoardTrb621, 0x300);
  Configure(1, kBoardTrb610, 0x320);
  std::string output;
  // The first program starts the service and sets output 0 of the TRB-610;
  // it is looped back to input 7 of the TRB-621.
  ASSERT_EQ(Run({TRB_HELPER, "ao", "1", "2.5"}, &output), 0) << output;
  EXPECT_EQ(output, "0\n");
  ASSERT_EQ(Run({TRB_EXAMPLE_READ_VOLTAGE, "0", "7"}, &output), 0) << output;
  const std::size_t colon = output.find(": ");
  ASSERT_NE(colon, std::string::npos) << output;
  EXPECT_NEAR(std::stod(output.substr(colon + 2)), 2.5, 0.01) << output;
  // ... and so does this program.
  DeviceHandle h = Open(0);
  float volts = 0.0f;
  ASSERT_EQ(AIVoltageIn(h, 7, 0, 0, &volts), 0u);
  EXPECT_NEAR(volts, 2.5, 0.01);
}

TEST_F(ServiceProcessTest, InterruptAcquisitionWithEventsRunsFromAPlainCProgram) {
  Configure(0, kBoardTrb621, 0x300);
  std::string output;
  ASSERT_EQ(Run({TRB_EXAMPLE_ACQUIRE_EVENTS, "0"}, &output), 0) << output;
  EXPECT_NE(output.find("interrupt event 4\nterminated event\n"), std::string::npos) << output;
  EXPECT_NE(output.find("4 interrupt events for 4096 samples"), std::string::npos) << output;
}

TEST_F(ServiceProcessTest, AClientKilledDuringAnAcquisitionLeavesTheDeviceFree) {
  Configure(0, kBoardTrb621, 0x300);
  Program holder = Start({TRB_HELPER, "acquire", "0"});
  ASSERT_EQ(Line(holder), "started");
  // While it runs, another program's start is refused as busy (43).
  std::string output;
  ASSERT_EQ(Run({TRB_HELPER, "start", "0"}, &output), 0);
  EXPECT_EQ(output, std::to_string(((0 + 1) << 12) + 43) + "\n");
  Kill(holder);
  // The service cleans up after the killed client as its close would have.
  EXPECT_TRUE(Eventually([&] {
    std::string out;
    return Run({TRB_HELPER, "start", "0"}, &out) == 0 && out == "0\n";
  }));
  EXPECT_TRUE(Eventually([&] {
    nlohmann::json s = Status();
    return s.is_object() && s["open_handles"] == 0;
  }));
}

TEST_F(ServiceProcessTest, TwoProgramsAtOnceOnDifferentAndOnTheSameDevice) {
  Configure(0, kBoardTrb621, 0x300);
  Configure(2, kBoardTrb621, 0x340);
  Program first = Start({TRB_HELPER, "hold", "0"});
  ASSERT_EQ(Line(first), "open");
  Program second = Start({TRB_HELPER, "hold", "2"});
  ASSERT_EQ(Line(second), "open");
  // And this program on both devices meanwhile.
  DeviceHandle zero = Open(0);
  DeviceHandle two = Open(2);
  float volts = 0.0f;
  EXPECT_EQ(AIVoltageIn(zero, 0, 0, 0, &volts), 0u);
  EXPECT_EQ(AIVoltageIn(two, 0, 0, 0, &volts), 0u);
  nlohmann::json status = Status();
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["clients"], 4);  // the two programs, this one and the status query
  EXPECT_EQ(status["open_handles"], 4);
}

TEST_F(ServiceProcessTest, ServiceKilledUnderAClientGivesAClearErrorThenANewService) {
  Configure(0, kBoardTrb621, 0x300);
  DeviceHandle h = Open(0);
  nlohmann::json status = Status();
  ASSERT_TRUE(status.is_object());
  const pid_t service = status["pid"].get<pid_t>();
  ASSERT_EQ(kill(service, SIGKILL), 0);
  // Requests on the open device fail at once with the lost connection
  // (ERROR_DEVICE_NOT_CONNECTED, which ReadPortByte reports as code 106).
  std::uint16_t value = 0;
  const auto before = Clock::now();
  EXPECT_EQ(ReadPortByte(h, 0x308, &value), ((0u + 1) << 12) + 106);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(DeviceClose(&h), 0u);
  // The next open starts a new service.
  h = Open(0);
  EXPECT_EQ(ReadPortByte(h, 0x308, &value), 0u);
  status = Status();
  ASSERT_TRUE(status.is_object());
  EXPECT_NE(status["pid"].get<pid_t>(), service);
}

TEST_F(ServiceProcessTest, ADeviceConfiguredWhileTheServiceRunsIsSeenByTheNextOpen) {
  Configure(0, kBoardTrb621, 0x300);
  DeviceHandle zero = Open(0);
  DeviceHandle three = 0;
  EXPECT_EQ(DeviceOpen(3, &three), 2u);  // not configured yet
  ASSERT_EQ(DeviceClose(&zero), 0u);
  Configure(3, kBoardTrb621, 0x360);
  ASSERT_EQ(DeviceOpen(3, &three), 0u);
  float volts = 0.0f;
  EXPECT_EQ(AIVoltageIn(three, 0, 0, 0, &volts), 0u);
  nlohmann::json status = Status();
  ASSERT_TRUE(status.is_object());
  ASSERT_EQ(status["cards"].size(), 2u);
  EXPECT_EQ(status["cards"][1]["device"], 3);
}

TEST_F(ServiceProcessTest, StatusNamesTheCardsAndStopEndsTheService) {
  Configure(0, kBoardTrb621, 0x300);
  std::string message;
  ASSERT_EQ(platform::StartService(socket_, {}, &message), 0u) << message;
  nlohmann::json status = Status();
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["cards"][0]["model"], "TRB-621");
  EXPECT_EQ(status["socket"], socket_);
  EXPECT_EQ(platform::StopService(socket_), 0u);
  EXPECT_EQ(platform::QueryServiceStatus(socket_, nullptr), platform::kErrorServiceNotActive);
}

// A start that cannot finish (its scenario file a pipe that never ends) still
// ends at SIGTERM, and frees the socket for the next service.
TEST_F(ServiceProcessTest, TerminatedWhileStartingEndsAtOnce) {
  const std::string pipe = dir_ + "/scenario.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Start({TRB_SIMD, "--socket", socket_, "--scenario", pipe});
  Program& service = programs_.back();
  // Once the service reads the pipe, it is past its lock and signal set-up:
  // then the pipe is opened for writing and left without data.
  int writer = -1;
  ASSERT_TRUE(
      Eventually([&] { return (writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(kill(service.pid, SIGTERM), 0);
  int status = 0;
  const bool ended =
      Eventually([&] { return waitpid(service.pid, &status, WNOHANG) == service.pid; });
  close(writer);
  ASSERT_TRUE(ended) << "trbsimd went on starting after SIGTERM";
  service.pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(socket_ + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(socket_));
}

}  // namespace
}  // namespace trbtest
