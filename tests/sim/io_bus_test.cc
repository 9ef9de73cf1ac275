// The I/O bus and the machine: decoding, unoccupied ports, access cost,
// tracing, plugging cards.
#include "sim/io_bus.h"

#include <gtest/gtest.h>

#include <map>

#include "sim/card.h"
#include "sim/machine.h"

namespace sim {
namespace {

// A register file that remembers writes and answers reads with offset + 0x40.
class FakeDevice : public Card {
 public:
  // Only the base jumper is set; the other CardJumpers fields keep their defaults.
  explicit FakeDevice(std::uint16_t base, std::uint16_t count = 4)
      : Card(CardJumpers{.base = base}), count_(count) {}
  std::uint32_t board_id() const override { return 0; }
  std::uint16_t io_port_count() const override { return count_; }
  // The bus passes an offset from the card's base, not the port itself, so a read of port 0x303 on
  // a card at 0x300 returns 0x43.
  std::uint8_t In(std::uint16_t offset) override {
    return static_cast<std::uint8_t>(0x40 + offset);
  }
  // The map keeps just the last value for each offset, so tests can check what arrived where but
  // not in which order.
  void Out(std::uint16_t offset, std::uint8_t value) override { writes[offset] = value; }
  std::map<std::uint16_t, std::uint8_t> writes;

 private:
  std::uint16_t count_;
};

TEST(IoBusTest, DecodesAttachedRangesAndUnoccupiedPortsReadFF) {
  Machine machine;
  // Plug takes ownership and returns a Card&; the downcast is valid because the object was created
  // here as a FakeDevice, and it is needed to reach writes.
  FakeDevice& dev = static_cast<FakeDevice&>(machine.Plug(std::make_unique<FakeDevice>(0x300)));
  IoBus& bus = machine.bus();
  struct Case {
    std::uint16_t port;
    std::uint8_t expect;
  };
  // The ports just outside and at both ends of the four-port range 0x300 to 0x303.
  const Case cases[] = {{0x2FF, 0xFF}, {0x300, 0x40}, {0x303, 0x43}, {0x304, 0xFF}, {0x0, 0xFF}};
  for (const Case& c : cases) EXPECT_EQ(bus.InByte(c.port), c.expect) << std::hex << c.port;
  // A word read joins two byte reads, low byte first: 0x41 from 0x301 and 0x42 from 0x302.
  EXPECT_EQ(bus.InWord(0x301), 0x4241);
  EXPECT_EQ(bus.InWord(0x100), 0xFFFF);
  bus.OutByte(0x302, 0x5A);
  bus.OutWord(0x300, 0x1234);
  bus.OutByte(0x310, 0x77);  // nobody there
  // Comparing the whole map also proves that the write to 0x310 did not reach this card. The word
  // 0x1234 arrives as 0x34 at offset 0 and 0x12 at offset 1.
  EXPECT_EQ(dev.writes, (std::map<std::uint16_t, std::uint8_t>{{0, 0x34}, {1, 0x12}, {2, 0x5A}}));
  EXPECT_EQ(bus.DeviceAt(0x302), &dev);
  EXPECT_EQ(machine.CardAt(0x300), &dev);
  // CardAt matches the base port alone, while DeviceAt accepts any port within the range.
  EXPECT_EQ(machine.CardAt(0x301), nullptr);
  machine.Unplug(0x300);
  EXPECT_EQ(bus.InByte(0x300), 0xFF);
  EXPECT_EQ(machine.CardAt(0x300), nullptr);
}

// Ranges across a 256-port boundary and at the top of the port space; a
// device unplugged from between others leaves them answering.
TEST(IoBusTest, DecodingFollowsPlugAndUnplugAnywhereInThePortSpace) {
  Machine machine;
  Card& low = machine.Plug(std::make_unique<FakeDevice>(0x2F8, 16));
  Card& middle = machine.Plug(std::make_unique<FakeDevice>(0x320, 4));
  // This range ends at 0xFFFC + 4 = 0x10000, which does not fit in 16 bits, so an end computed in
  // that width would wrap to 0.
  Card& top = machine.Plug(std::make_unique<FakeDevice>(0xFFFC, 4));
  IoBus& bus = machine.bus();
  struct Case {
    std::uint16_t port;
    const IoDevice* before;
    const IoDevice* after;  // once `middle` is unplugged
  };
  const Case cases[] = {
      {0x2F7, nullptr, nullptr}, {0x2F8, &low, &low},       {0x2FF, &low, &low},
      {0x300, &low, &low},       {0x307, &low, &low},       {0x308, nullptr, nullptr},
      {0x320, &middle, nullptr}, {0x323, &middle, nullptr}, {0xFFFB, nullptr, nullptr},
      {0xFFFF, &top, &top},
  };
  for (const Case& c : cases) EXPECT_EQ(bus.DeviceAt(c.port), c.before) << std::hex << c.port;
  machine.Unplug(0x320);
  for (const Case& c : cases) EXPECT_EQ(bus.DeviceAt(c.port), c.after) << std::hex << c.port;
  // 0x307 - 0x2F8 = 0xF, so the offset is still counted from the base after crossing 0x300.
  EXPECT_EQ(bus.InByte(0x307), 0x4F);
  EXPECT_EQ(bus.InByte(0xFFFF), 0x43);
}

TEST(IoBusTest, OverlappingRangeIsRefused) {
  Machine machine;
  machine.Plug(std::make_unique<FakeDevice>(0x300, 16));
  machine.Plug(std::make_unique<FakeDevice>(0x308, 8));  // conflicts: not attached
  machine.Plug(std::make_unique<FakeDevice>(0x310, 8));  // adjacent: fine
  // The card plugged first keeps the contested ports.
  EXPECT_EQ(machine.bus().DeviceAt(0x308), machine.CardAt(0x300));
  EXPECT_EQ(machine.bus().DeviceAt(0x310), machine.CardAt(0x310));
}

TEST(IoBusTest, EachAccessCostsBusTimeAndRunsDueEvents) {
  Machine machine;
  IoBus& bus = machine.bus();
  Nanos event_ran_at = 0;
  // Due between the second access, ending at 2000 ns, and the third, ending at 3000 ns.
  machine.clock().ScheduleAt(2500, [&] { event_ran_at = machine.clock().Now(); });
  bus.InByte(0x300);
  bus.InByte(0x300);
  EXPECT_EQ(machine.clock().Now(), 2 * IoBus::kAccessCost);
  EXPECT_EQ(event_ran_at, 0u);
  bus.OutByte(0x300, 0);
  // The event sees its own due time on the clock, not the 3000 ns at which the access ends.
  EXPECT_EQ(event_ran_at, 2500u);
  EXPECT_EQ(machine.clock().Now(), 3 * IoBus::kAccessCost);
}

// An interrupt handler's accesses run inside an event: their cost moves time
// on but no other event runs in the middle of the handler.
TEST(IoBusTest, AccessesFromInsideAnEventOnlyChargeTime) {
  Machine machine;
  IoBus& bus = machine.bus();
  std::string log;
  machine.clock().ScheduleAt(10 * kMicrosecond, [&] {
    log += "isr<";
    for (int i = 0; i < 5; ++i) bus.InByte(0x300);
    log += ">";
  });
  machine.clock().ScheduleAt(12 * kMicrosecond, [&] { log += "next"; });
  // The handler starts at 10 us and its five reads take 1 us each, so the clock finishes at 15 us,
  // beyond both the requested 11 us and the second event's due time.
  machine.clock().AdvanceTo(11 * kMicrosecond);
  EXPECT_EQ(log, "isr<>");
  EXPECT_EQ(machine.clock().Now(), 15 * kMicrosecond);
  // The first access outside a handler runs the overdue event.
  bus.InByte(0x300);
  EXPECT_EQ(log, "isr<>next");
}

TEST(IoBusTest, TraceRecordsEveryAccessInOrder) {
  Machine machine;
  Card& dev = machine.Plug(std::make_unique<FakeDevice>(0x220));
  IoBus& bus = machine.bus();
  // It still costs 1 us, which is why the first record is stamped 2000 ns.
  bus.InByte(0x220);  // before tracing: not recorded
  bus.EnableTrace(true);
  bus.OutByte(0x223, 0x9C);
  bus.InByte(0x221);
  bus.InByte(0x3F0);
  // A word access leaves a single record with the word flag set, although the card receives two
  // bytes.
  bus.OutWord(0x220, 0xBEEF);
  bus.EnableTrace(false);
  bus.InByte(0x220);
  const auto& t = bus.trace();
  ASSERT_EQ(t.size(), 4u);
  struct Expect {
    Nanos time;
    std::uint16_t port, offset, value;
    bool write, word;
    const IoDevice* device;
  };
  // Times are taken after the access is charged. With no device at the port, the offset field
  // holds the full port number and the device is null.
  const Expect expect[] = {
      {2000, 0x223, 3, 0x9C, true, false, &dev},
      {3000, 0x221, 1, 0x41, false, false, &dev},
      {4000, 0x3F0, 0x3F0, 0xFF, false, false, nullptr},
      {5000, 0x220, 0, 0xBEEF, true, true, &dev},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].time, expect[i].time) << i;
    EXPECT_EQ(t[i].port, expect[i].port) << i;
    EXPECT_EQ(t[i].offset, expect[i].offset) << i;
    EXPECT_EQ(t[i].value, expect[i].value) << i;
    EXPECT_EQ(t[i].write, expect[i].write) << i;
    EXPECT_EQ(t[i].word, expect[i].word) << i;
    EXPECT_EQ(t[i].device, expect[i].device) << i;
  }
  EXPECT_EQ(FormatBusAccess(t[0]), "       2.000us out  0x223 (+3) = 0x9c");
  EXPECT_EQ(FormatBusAccess(t[2]), "       4.000us in   0x3f0 (--) = 0xff");
  bus.ClearTrace();
  EXPECT_TRUE(bus.trace().empty());
}

TEST(MachineTest, WithoutControllersLinesGoNowhereAndDmaTransfersNothing) {
  Machine machine;
  // Nothing is asserted here: the call just has to return with no interrupt controller present.
  machine.interrupt_lines().SetLine(5, true);
  DmaCycle c = machine.dma_requests().DeviceToMemory(3, 0x12);
  EXPECT_FALSE(c.transferred);
  EXPECT_FALSE(c.terminal_count);
  EXPECT_EQ(machine.AddCard(12345, CardJumpers{}), nullptr);
}

}  // namespace
}  // namespace sim
