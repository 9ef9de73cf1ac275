// The simulated PC (see machine.h).
#include "sim/machine.h"

#include <algorithm>

#include "sim/card.h"

namespace sim {
namespace {

// Until an interrupt controller is installed the lines go nowhere.
class NullInterruptLines : public InterruptLines {
 public:
  void SetLine(int irq, bool asserted) override {}
};

// Until a DMA controller is installed no byte is transferred.
class NullDmaRequests : public DmaRequests {
 public:
  DmaCycle DeviceToMemory(int /*channel*/, std::uint8_t /*byte*/) override { return DmaCycle{}; }
};

// Both are stateless, so machines without a controller can share them.
NullInterruptLines null_lines;
NullDmaRequests null_dma;

}  // namespace

// Clock and bus get the same mutex that Plug and Unplug lock; being recursive, it can be taken
// again by a thread that already holds it.
Machine::Machine(ClockMode mode) : clock_(mode, &mutex_), bus_(clock_) { bus_.set_lock(&mutex_); }

Machine::~Machine() {
  // Stopped before locking, since the clock uses this mutex too and waiting for its thread with
  // the lock held could deadlock.
  clock_.Stop();
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  // The bus was given raw card pointers, so they are withdrawn before the cards are destroyed.
  for (auto& card : cards_) bus_.Detach(card.get());
  cards_.clear();
}

InterruptLines& Machine::interrupt_lines() { return irq_ != nullptr ? *irq_ : null_lines; }

DmaRequests& Machine::dma_requests() { return dma_ != nullptr ? *dma_ : null_dma; }

Card& Machine::Plug(std::unique_ptr<Card> card) {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  // Taken before the move below empties the pointer; the card itself stays where it is.
  Card& ref = *card;
  bus_.Attach(ref.jumpers().base, ref.io_port_count(), &ref);
  cards_.push_back(std::move(card));
  return ref;
}

Card* Machine::AddCard(std::uint32_t board_id, const CardJumpers& jumpers) {
  std::unique_ptr<Card> card = MakeCard(board_id, *this, jumpers);
  if (card == nullptr) return nullptr;
  return &Plug(std::move(card));
}

// Matches the exact base only, not other ports within a card's range.
Card* Machine::CardAt(std::uint16_t base) const {
  for (const auto& card : cards_) {
    if (card->jumpers().base == base) return card.get();
  }
  return nullptr;
}

void Machine::Unplug(std::uint16_t base) {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  auto it = std::find_if(cards_.begin(), cards_.end(),
                         [base](const auto& c) { return c->jumpers().base == base; });
  if (it == cards_.end()) return;
  bus_.Detach(it->get());
  // Destroys the card, so references from Plug or AddCard end here.
  cards_.erase(it);
}

}  // namespace sim
