/*
 * Keeps a list of hooks for each interrupt line and passes mask, unmask and end-of-interrupt
 * requests to the simulated controller. A handle carries its line in the low byte: FindIrq picks
 * the list by it, then compares the whole handle, so a removed hook's handle stops working.
 * WithIrq does this lookup under the machine lock for the services that take a handle.
 */
#include "platform/vmm/vpicd.h"

#include <mutex>

#include "platform/vmm/platform_state.h"

namespace vmm {

namespace {

// Handles: a serial number above the line number, so that a handle of a
// released hook never names a later one. Never 0.
IRQHANDLE MakeHandle(std::uint32_t serial, int irq) {
  return 0xC0000000u | ((serial & 0x3FFFFFu) << 8) | static_cast<std::uint32_t>(irq);
}

bool DeviceLine(int irq) {
  return irq >= 0 && irq < sim::InterruptController::kLines &&
         irq != sim::InterruptController::kCascadeLine;
}

// Runs `fn(state, irq)` for a live handle, with the machine lock held.
template <typename Fn>
void WithIrq(IRQHANDLE handle, Fn fn) {
  Platform* platform = Platform::Current();
  if (!platform) return;
  MachineLock lock(platform->machine());
  int irq = -1;
  if (platform->state().FindIrq(handle, &irq)) fn(platform->state(), irq);
}

}  // namespace

bool Platform::State::FindIrq(IRQHANDLE handle, int* irq) const {
  if (handle == 0) return false;
  const int line = static_cast<int>(handle & 0xFF);
  if (line >= 16) return false;
  for (const IrqHook& hook : irq_hooks[line]) {
    if (hook.handle == handle) {
      *irq = line;
      return true;
    }
  }
  return false;
}

IRQHANDLE VPICD_Virtualize_IRQ(const VpicdIrqDescriptor* descriptor) {
  Platform* platform = Platform::Current();
  if (!platform || !descriptor || !descriptor->hw_int_proc) return 0;
  int irq = descriptor->irq_number;
  if (irq == sim::InterruptController::kCascadeLine) {
    irq = sim::InterruptController::kRedirectedLine;
  }
  if (!DeviceLine(irq)) return 0;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  Platform::State& state = platform->state();
  auto& hooks = state.irq_hooks[irq];
  if (!hooks.empty()) {
    // Checking the first hook is enough: another gets in only when both sides share, so a list of
    // two or more holds only sharers.
    const bool all_share = (descriptor->options & kVpicdOptCanShare) &&
                           (hooks.front().descriptor.options & kVpicdOptCanShare);
    if (!all_share) return 0;
  }
  const IRQHANDLE handle = MakeHandle(state.next_irq_serial++, irq);
  hooks.push_back({handle, *descriptor});
  return handle;
}

void VPICD_Physically_Mask(IRQHANDLE irq) {
  WithIrq(irq, [](Platform::State& s, int line) { s.board.pic().Mask(line); });
}

void VPICD_Physically_Unmask(IRQHANDLE irq) {
  WithIrq(irq, [](Platform::State& s, int line) { s.board.pic().Unmask(line); });
}

void VPICD_Phys_EOI(IRQHANDLE irq) {
  WithIrq(irq, [](Platform::State& s, int line) { s.board.pic().EndOfInterrupt(line); });
}

void VPICD_Force_Default_Behavior(IRQHANDLE irq) {
  WithIrq(irq, [irq](Platform::State& s, int line) {
    auto& hooks = s.irq_hooks[line];
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
      if (it->handle == irq) {
        // Erasing invalidates the iterator, hence the break. Other sharers of the line stay
        // hooked.
        hooks.erase(it);
        break;
      }
    }
  });
}

}  // namespace vmm
