// End to end on the digital card models: an input pattern with rising edges
// on the interrupt input, the card's interrupt enabled by the client, and the
// client's interrupt event set once per interrupt, in virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/card.h"
#include "sim/cards/trb630.h"
#include "sim/cards/trb640.h"
#include "sim/signals/digital_pattern.h"
#include "vxd_fixture.h"

namespace vxdtest {
namespace {

constexpr std::uint16_t kBase = 0x2C0;
constexpr sim::Nanos kMs = sim::kMillisecond;

// Bit 0 (the interrupt input) high for 2 ms from each of `rises`.
std::unique_ptr<sim::DigitalPattern> Pulses(const std::vector<sim::Nanos>& rises) {
  std::vector<sim::DigitalChange> changes;
  for (sim::Nanos t : rises) {
    changes.push_back({t, 0x01});
    changes.push_back({t + 2 * kMs, 0x00});
  }
  return std::make_unique<sim::DigitalPattern>(0x00, changes);
}

struct DioCard {
  std::uint32_t board_id;
  int input_port;       // the port whose bit 0 interrupts (first line)
  int second_port;      // TRB-640: the second line's port; -1 for none
  std::int16_t enable;  // value for the card control register at 9; -1: none
};

class CardDioEventsTest : public VxdTest {
 protected:
  // Counts the interrupt event's signals until `until`: an auto-reset event
  // is taken by each wait, and the wait looks after every machine event, so
  // each signal is seen once.
  int CountSignals(HANDLE event, sim::Nanos until, std::vector<sim::Nanos>* at = nullptr) {
    int n = 0;
    while (machine_.clock().Now() < until) {
      const auto left = static_cast<DWORD>((until - machine_.clock().Now()) / kMs + 1);
      if (WaitForSingleObject(event, left) != WAIT_OBJECT_0) break;
      ++n;
      if (at) at->push_back(machine_.clock().Now());
    }
    return n;
  }
};

TEST_F(CardDioEventsTest, EachRisingEdgeSetsTheInterruptEventOnce) {
  const DioCard cards[] = {
      {148, 2, -1, sim::kTrb630IntEnable},
      {56, 2, 5, sim::kTrb640Pc00IntEnable | sim::kTrb640Pc10IntEnable},
      {127, 0, -1, -1},
      {90, 0, -1, -1},
  };
  for (const DioCard& c : cards) {
    SCOPED_TRACE(c.board_id);
    sim::CardJumpers jumpers;
    jumpers.base = kBase;
    jumpers.irq = 5;
    jumpers.irq2 = c.second_port >= 0 ? 7 : 0;
    sim::Card* card = machine_.AddCard(c.board_id, jumpers);
    ASSERT_NE(card, nullptr);
    const sim::Nanos t0 = machine_.clock().Now();
    auto first = Pulses({t0 + 10 * kMs, t0 + 30 * kMs, t0 + 33 * kMs, t0 + 36 * kMs});
    auto second = Pulses({t0 + 20 * kMs});
    card->SetDigitalInput(c.input_port, first.get());
    if (c.second_port >= 0) card->SetDigitalInput(c.second_port, second.get());

    // The client: an auto-reset interrupt event handed over with request 5,
    // then the card's interrupt enabled.
    HANDLE interrupt = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ClientEvents others;
    qeltrbs::EventSetupRecord r{1, 5, 7, c.board_id, {}};
    r.event_handles[0] = vmm::OpenVxDHandle(interrupt);
    for (int i = 1; i < 4; ++i) r.event_handles[i] = others.ring0[i];
    ASSERT_EQ(Send(qeltrbs::kEventSetup, r), 0u);
    if (c.enable >= 0) {
      vmm::Simulate_VM_IO(vmm::kByteOutput, kBase + 9, static_cast<std::uint8_t>(c.enable));
    }

    std::vector<sim::Nanos> at;
    const int expected = c.second_port >= 0 ? 5 : 4;
    EXPECT_EQ(CountSignals(interrupt, t0 + 60 * kMs, &at), expected);
    ASSERT_FALSE(at.empty());
    EXPECT_GE(at[0], t0 + 10 * kMs);
    EXPECT_LT(at[0], t0 + 11 * kMs);
    if (c.second_port >= 0) {
      ASSERT_GE(at.size(), 2u);
      EXPECT_GE(at[1], t0 + 20 * kMs);  // the second line's edge
      EXPECT_LT(at[1], t0 + 21 * kMs);
      EXPECT_GE(board_.pic().delivered(7), 1u);
    }
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(others.IsSet(i));
    EXPECT_FALSE(board_.pic().InService(5));
    EXPECT_FALSE(board_.pic().InService(7));

    // Released: edges no longer reach the client.
    ASSERT_EQ(SendSlot(qeltrbs::kEventRelease, 1), 0u);
    auto later = Pulses({machine_.clock().Now() + 5 * kMs});
    card->SetDigitalInput(c.input_port, later.get());
    EXPECT_EQ(CountSignals(interrupt, machine_.clock().Now() + 20 * kMs), 0);
    card->SetDigitalInput(c.input_port, nullptr);
    if (c.second_port >= 0) card->SetDigitalInput(c.second_port, nullptr);
    machine_.Unplug(kBase);
    CloseHandle(interrupt);
  }
}

}  // namespace
}  // namespace vxdtest
