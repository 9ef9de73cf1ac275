// A device's settings survive a writer killed at any moment: a child process
// stores two complete configurations in turn and is killed with SIGKILL at
// seeded random points; afterwards the device reads back whole as one of
// the two, its listing key matches it, and the next writer cleans up what
// the killed one left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "core/core_fixture.h"

namespace trbtest {
namespace {

using SettingsKillTest = CoreTest;

qel::DeviceSettings AnalogCard() {
  qel::DeviceSettings s = SettingsFor(kBoardTrb621, 0x300);
  s.CJCChannel = 15;
  s.daughters[2] = {qel::kKsb540, 16, 0, 10.0f, 1, 0};
  s.daughters[5] = {qel::kKsb560, 8, 0, 0.5f, 1, 0};
  return s;
}

qel::DeviceSettings DigitalCard() {
  qel::DeviceSettings s = SettingsFor(kBoardTrb640, 0x220);
  s.interrupt1 = 7;
  s.DigPortCfg[0] = 1;
  s.DigPortCfg[3] = 3;
  return s;
}

// What device 0 reads back as once `settings` were stored.
qel::DeviceSettings Stored(qel::DeviceSettings settings) {
  qel::CurrentDeviceNumber = 0;
  EXPECT_EQ(qel::WriteDeviceSettings(&settings), 0u);
  qel::DeviceSettings read{};
  EXPECT_EQ(qel::ReadDeviceSettings(&read), 0u);
  return read;
}

std::uint32_t ListedBoard() {
  HKEY key = nullptr;
  std::uint32_t board = 0;
  DWORD size = sizeof board;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QELDAQ\\Device000", 0,
                    KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryValueExA(key, "BoardID", nullptr, nullptr, reinterpret_cast<BYTE*>(&board), &size);
    RegCloseKey(key);
  }
  return board;
}

TEST_F(SettingsKillTest, AKilledWriterLeavesTheOldSettingsOrTheNewNeverNeither) {
  const qel::DeviceSettings analog = Stored(AnalogCard());
  const qel::DeviceSettings digital = Stored(DigitalCard());

  std::mt19937 random(20240519);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int analog_found = 0;
  int digital_found = 0;
  for (int round = 0; round < 300; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      qel::CurrentDeviceNumber = 0;
      bool first = true;
      for (int n = round;; ++n) {
        qel::DeviceSettings s = n % 2 ? DigitalCard() : AnalogCard();
        if (qel::WriteDeviceSettings(&s) != 0) _exit(3);
        if (first) {
          first = false;
          (void)!write(ready[1], "w", 1);
        }
      }
    }
    close(ready[1]);
    // The kill lands anywhere from the first write's end on, seeded; how
    // far the child got by then does not matter, only what it left.
    char byte;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us(random));
    while (std::chrono::steady_clock::now() < until) {
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << "the writer failed before its first write (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    qel::CurrentDeviceNumber = 0;
    qel::DeviceSettings read{};
    ASSERT_EQ(qel::ReadDeviceSettings(&read), 0u) << "round " << round;
    const bool is_analog = read == analog;
    const bool is_digital = read == digital;
    ASSERT_TRUE(is_analog || is_digital) << "round " << round << ": board " << read.board_id;
    EXPECT_EQ(ListedBoard(), read.board_id) << "round " << round;
    (is_analog ? analog_found : digital_found)++;
  }
  // The kills left each configuration in place many times over.
  EXPECT_GT(analog_found, 10);
  EXPECT_GT(digital_found, 10);

  // A temporary file a killed writer left is gone after the next write.
  qel::DeviceSettings s = AnalogCard();
  ASSERT_EQ(qel::WriteDeviceSettings(&s), 0u);
  EXPECT_FALSE(std::filesystem::exists(hive_.path() + ".tmp"));
}

}  // namespace
}  // namespace trbtest
