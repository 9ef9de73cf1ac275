#include "platform/vmm/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/vmm/platform_state.h"

namespace vmm {

std::atomic<Platform*> Platform::installed{nullptr};

Platform::Platform(sim::Motherboard& board)
    : state_(std::make_unique<State>(board)),
      previous_(installed.load()),
      bus_(&board.machine().bus()),
      linear_(&board.linear()) {
  std::lock_guard<std::recursive_mutex> lock(board.machine().mutex());
  State* state = state_.get();
  board.pic().SetAcceptor([state](int irq) { state->HardwareInterrupt(irq); });
  installed.store(this);
}

Platform::~Platform() {
  std::lock_guard<std::recursive_mutex> lock(machine().mutex());
  state_->board.pic().SetAcceptor(nullptr);
  if (state_->flush_event != 0) machine().clock().Cancel(state_->flush_event);
  state_->global_events.clear();
  Platform* self = this;
  installed.compare_exchange_strong(self, previous_);
}

sim::Motherboard& Platform::board() { return state_->board; }
sim::Machine& Platform::machine() { return state_->board.machine(); }

std::uint32_t Platform::MapClientBuffer(void* host, std::size_t bytes) {
  return state_->board.linear().MapClient(host, bytes);
}

bool Platform::UnmapClientBuffer(std::uint32_t linear) {
  return state_->board.linear().UnmapClient(linear);
}

std::uint64_t Platform::reflected_interrupts(int irq) const {
  return irq >= 0 && irq < 16 ? state_->reflected[irq] : 0;
}

bool Platform::IrqHooked(int irq) const {
  return irq >= 0 && irq < 16 && !state_->irq_hooks[irq].empty();
}

bool Platform::DmaChannelVirtualized(int channel) const {
  return channel >= 0 && channel < 8 && state_->dma[channel].virtualized;
}

std::size_t Platform::allocated_blocks() const { return state_->blocks.size(); }

std::uint64_t Platform::global_events_run() const { return state_->global_events_run; }

void Platform::State::LeaveRing0() {
  if (--ring0_depth > 0) return;
  // Back at the outermost level: run the global events, including those they
  // schedule themselves, as ring-0 code of their own.
  ring0_depth = 1;
  while (!global_events.empty()) {
    GlobalEvent event = global_events.front();
    global_events.pop_front();
    ++global_events_run;
    event.proc(kSysVmHandle, event.reference_data);
  }
  ring0_depth = 0;
}

void Platform::State::HardwareInterrupt(int irq) {
  EnterRing0();
  bool handled = false;
  if (irq >= 0 && irq < 16) {
    // A routine may unhook its own line while it runs: call from a copy of
    // what each hook needs (on the stack: a line has one hook, or a few
    // sharing it).
    struct Call {
      HwIntProc proc;
      IRQHANDLE handle;
      void* ref;
    };
    const std::vector<IrqHook>& live = irq_hooks[irq];
    const std::size_t count = live.size();
    std::array<Call, 4> few;
    std::vector<Call> many;
    Call* calls = few.data();
    if (count > few.size()) {
      many.resize(count);
      calls = many.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
      const VpicdIrqDescriptor& d = live[i].descriptor;
      calls[i] = {d.hw_int_proc, live[i].handle,
                  (d.options & kVpicdOptRefData) ? d.hw_int_ref : nullptr};
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (calls[i].proc(kSysVmHandle, calls[i].handle, calls[i].ref) != 0) {
        handled = true;
        break;
      }
    }
    if (!handled) {
      // The virtual machine's own handler takes it; its default ends the
      // interrupt at the controller.
      ++reflected[irq];
      board.pic().EndOfInterrupt(irq);
    }
  }
  LeaveRing0();
}

}  // namespace vmm
