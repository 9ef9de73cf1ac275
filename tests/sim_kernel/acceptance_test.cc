// The whole path a user's reading takes, end to end on the simulated PC: a
// scenario with a TRB-621 carrying a 1.5 V DC source on channel 3 and a
// KSB-540 with a type K thermocouple at 100 degC (cold junction 25 degC) on
// channel 2; the registry configuring the card as device 0; the kernel device
// opened with CreateFileA and driven with DeviceIoControl, register by
// register, the way the analog input cards are programmed for a
// software-triggered reading.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <vector>

#include "qeltrbs_kernel.h"
#include "registry_fixture.h"
#include "sim/kernel/simulated_system.h"
#include "sim/signals/its90.h"

namespace sim {
namespace {

// Analog input card registers (offsets from the base address).
constexpr std::uint32_t kAdLow = 0;        // R: data bits 3-0 in bits 7-4; W: start conversion
constexpr std::uint32_t kAdHigh = 1;       // R: data bits 11-4; W: gain code of the current channel
constexpr std::uint32_t kMuxScan = 2;      // W: last channel in bits 7-4, first in bits 3-0
constexpr std::uint32_t kDigitalOut0 = 3;  // W: digital output byte 0 (expansion multiplexer)
constexpr std::uint32_t kStatus = 8;       // R: bit 7 set while no result is ready
constexpr std::uint32_t kControl = 9;      // W: 0 selects the software trigger

// Full scale of the gain codes used here (bipolar: zero is code 2047).
constexpr double kFullScaleGain0 = 5.0;    // gain code 0: +/-5 V
constexpr double kFullScaleGain3 = 0.625;  // gain code 3: +/-0.625 V
constexpr double kFullScaleGain8 = 10.0;   // gain code 8: +/-10 V

// The converter's transfer function on a bipolar range, as the card is calibrated.
std::uint16_t ExpectedBipolarCode(double volts, double full_scale) {
  return static_cast<std::uint16_t>(2047 + std::lround(volts * 2048.0 / full_scale));
}

class AcceptanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ConfigureDevice(0, 109, 0x300);
    Scenario scenario;
    scenario.AddCard(0, 109, 0x300)
        .Signal(3, DcSpec{1.5})
        .Board(Ksb(KsbType::kKsb540, 2)
                   .CjcOn(1)
                   .ColdJunction(25.0)
                   .Thermocouple(0, ThermocoupleType::kK, 100.0, 25.0));
    auto system = SimulatedSystem::Create(scenario);
    ASSERT_TRUE(system.ok()) << system.error().ToString();
    system_ = std::move(system.value());
    handle_ = CreateFileA("\\\\.\\QELTRBS0", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE) << GetLastError();
    system_->bus().EnableTrace(true);
  }
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  struct Access {
    bool write;
    std::uint32_t offset;
    std::uint8_t value;
    bool operator==(const Access&) const = default;
  };

  void Out(std::uint32_t offset, std::uint8_t value) {
    const std::uint8_t in[5] = {static_cast<std::uint8_t>(offset), 0, 0, 0, value};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(handle_, IOCTL_QEL_WRITE_BYTE, const_cast<std::uint8_t*>(in), 5,
                                nullptr, 0, &returned, nullptr))
        << GetLastError();
    sent_.push_back({true, offset, value});
  }
  std::uint8_t In(std::uint32_t offset) {
    std::uint8_t in[4] = {static_cast<std::uint8_t>(offset), 0, 0, 0};
    std::uint8_t out = 0;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle_, IOCTL_QEL_READ_BYTE, in, 4, &out, 1, &returned, nullptr))
        << GetLastError();
    EXPECT_EQ(returned, 1u);
    sent_.push_back({false, offset, out});
    return out;
  }

  // Selects one channel with its gain: the channel alone as first channel, the gain into its
  // latch, then a scan of that one channel.
  void Configure(std::uint8_t channel, std::uint8_t gain) {
    Out(kMuxScan, channel);
    Out(kAdHigh, gain);
    Out(kMuxScan, static_cast<std::uint8_t>((channel << 4) | channel));
    Sleep(30);  // settling, as the library waits
  }
  // One software-triggered conversion: select the trigger, start, poll the status (at most 2048
  // re-reads), then read low and high byte.
  std::uint16_t Convert() {
    Out(kControl, 0);
    Out(kAdLow, 0);
    int polls = 0;
    while ((In(kStatus) & 0x80) != 0) {
      if (++polls > 2048) {
        ADD_FAILURE() << "conversion never finished";
        return 0xFFFF;
      }
    }
    const std::uint8_t low = In(kAdLow);
    const std::uint8_t high = In(kAdHigh);
    return static_cast<std::uint16_t>(((low & 0xF0) >> 4) | ((high << 4) & 0xFF0));
  }

  std::unique_ptr<SimulatedSystem> system_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::vector<Access> sent_;
  testing::PrivateHive hive_;
};

TEST_F(AcceptanceTest, ReadsTheDcSourceOnChannel3) {
  Configure(3, 0);
  EXPECT_EQ(Convert(), ExpectedBipolarCode(1.5, kFullScaleGain0));
}

TEST_F(AcceptanceTest, ReadsTheThermocoupleThroughTheKsb540OnChannel2) {
  Out(kDigitalOut0, 0);  // expansion channel 0: the thermocouple's input
  Configure(2, 3);
  const std::uint16_t code = Convert();
  const double emf_volts = (ThermocoupleEmfMillivolts(ThermocoupleType::kK, 100.0) -
                            ThermocoupleEmfMillivolts(ThermocoupleType::kK, 25.0)) *
                           1e-3;
  EXPECT_EQ(code, ExpectedBipolarCode(emf_volts, kFullScaleGain3));
  // Scaled back the way the library scales, the reading is the standard table's 4.096 mV -
  // 1.000 mV to within one step of the converter (0.305 mV).
  const double volts = (code - 2047) * kFullScaleGain3 / 2048.0;
  EXPECT_NEAR(volts, 3.096e-3, kFullScaleGain3 / 2048.0);

  // Another expansion channel has nothing connected: 0 V.
  Out(kDigitalOut0, 5);
  EXPECT_EQ(Convert(), 2047);
  // The board's cold-junction sensor, wired to channel 1: 24.4 mV/degC at 25 degC.
  Configure(1, 8);
  EXPECT_EQ(Convert(), ExpectedBipolarCode(0.61, kFullScaleGain8));
}

TEST_F(AcceptanceTest, TheTraceShowsEveryAccessInOrder) {
  Out(kDigitalOut0, 0);
  Configure(2, 3);
  Convert();
  const std::vector<BusAccess>& trace = system_->bus().trace();
  ASSERT_EQ(trace.size(), sent_.size());
  Card* card = system_->card(0);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].port, 0x300 + sent_[i].offset) << i;
    EXPECT_EQ(trace[i].offset, sent_[i].offset) << i;
    EXPECT_EQ(trace[i].write, sent_[i].write) << i;
    EXPECT_EQ(trace[i].value, sent_[i].value) << i;
    EXPECT_FALSE(trace[i].word) << i;
    EXPECT_EQ(trace[i].device, card) << i;
    if (i > 0) {
      EXPECT_GT(trace[i].time, trace[i - 1].time) << "each access takes bus time";
    }
  }
}

TEST(SimulatedSystemTest, DeviceFilesExistOnlyForConfiguredDevicesWithACard) {
  testing::PrivateHive hive;
  testing::ConfigureDevice(0, 109, 0x300);
  testing::ConfigureDevice(1, 110, 0x320);  // configured, but the scenario has no card for it
  Scenario scenario;
  scenario.AddCard(0, 109, 0x300);
  scenario.AddCard(2, 110, 0x340);  // a card the registry does not configure
  auto system = SimulatedSystem::Create(scenario);
  ASSERT_TRUE(system.ok()) << system.error().ToString();
  for (const char* name : {"\\\\.\\QELTRBS1", "\\\\.\\QELTRBS2"}) {
    EXPECT_EQ(
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE)
        << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
  }
  HANDLE h = CreateFileA("\\\\.\\QELTRBS0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // One system at a time: the platform's hooks are process-wide.
  auto second = SimulatedSystem::Create(scenario);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().ToString(), "a simulated system is already running in this process");
}

TEST(SimulatedSystemTest, ReportsScenariosItCannotBuild) {
  testing::PrivateHive hive;
  Scenario scenario;
  scenario.AddCard(0, 109, 0x300);
  scenario.AddCard(1, 110, 0x308);  // overlaps the TRB-621's 16 ports
  auto system = SimulatedSystem::Create(scenario);
  ASSERT_FALSE(system.ok());
  EXPECT_EQ(system.error().path, "cards[1].base");
  // Nothing stays behind: a good scenario builds afterwards.
  Scenario good;
  good.AddCard(0, 109, 0x300);
  EXPECT_TRUE(SimulatedSystem::Create(good).ok());
}

}  // namespace
}  // namespace sim
