/*
 * Lets a driver claim a channel of the simulated DMA controller and program it through a handle.
 * Region details are first stored in the shared platform state, and VDMAD_Set_Phys_State later
 * copies them to the controller, so the region has to be set before that call.
 */
#include "platform/vmm/vdmad.h"

#include <mutex>

#include "platform/vmm/platform_state.h"

namespace vmm {

namespace {

constexpr DMAHANDLE kDmaHandleBase = 0xC0D00000u;
// Handles are computed, not stored: channel 3 gets 0xC0D00000 + 3 * 0x40 = 0xC0D000C0, and
// DmaChannelOf divides it back. The 0 returned on failure lies below the base and names no
// channel.
constexpr DMAHANDLE kDmaHandleStep = 0x40u;

// Runs `fn(state, channel)` for a handle that names a channel, with the
// machine lock held.
template <typename Fn>
void WithChannel(DMAHANDLE handle, Fn fn) {
  Platform* platform = Platform::Current();
  const int channel = Platform::State::DmaChannelOf(handle);
  if (!platform || channel < 0) return;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  fn(platform->state(), channel);
}

}  // namespace

int Platform::State::DmaChannelOf(DMAHANDLE handle) {
  if (handle < kDmaHandleBase) return -1;
  const std::uint32_t offset = handle - kDmaHandleBase;
  if (offset % kDmaHandleStep != 0) return -1;
  const std::uint32_t channel = offset / kDmaHandleStep;
  return channel < 8 ? static_cast<int>(channel) : -1;
}

DMAHANDLE VDMAD_Virtualize_Channel(std::uint32_t channel, DmaVirtualizeProc /*callback*/) {
  Platform* platform = Platform::Current();
  if (!platform || channel >= 8) return 0;
  std::lock_guard<std::recursive_mutex> lock(platform->machine().mutex());
  Platform::State::DmaChannelState& c = platform->state().dma[channel];
  if (c.virtualized) return 0;
  // Drops the region left by an earlier owner; the flag is set afterwards because this clears it
  // too.
  c = {};
  c.virtualized = true;
  return kDmaHandleBase + channel * kDmaHandleStep;
}

void VDMAD_Unvirtualize_Channel(DMAHANDLE dma) {
  WithChannel(dma, [](Platform::State& s, int channel) { s.dma[channel].virtualized = false; });
}

void VDMAD_Set_Region_Info(DMAHANDLE dma, std::uint8_t buffer_id, bool pages_locked,
                           std::uint32_t region_linear, std::uint32_t region_size,
                           std::uint32_t physical_address) {
  WithChannel(dma, [&](Platform::State& s, int channel) {
    Platform::State::DmaChannelState& c = s.dma[channel];
    c.buffer_id = buffer_id;
    c.pages_locked = pages_locked;
    c.region_linear = region_linear;
    c.region_size = region_size;
    c.physical_address = physical_address;
  });
}

void VDMAD_Set_Phys_State(DMAHANDLE dma, VMHANDLE /*vm*/, std::uint32_t mode,
                          std::uint32_t /*extended_mode*/) {
  WithChannel(dma, [&](Platform::State& s, int channel) {
    const Platform::State::DmaChannelState& c = s.dma[channel];
    sim::DmaController& controller = s.board.dma();
    // The low two bits of an 8237 mode byte select the channel within its controller, so the
    // caller's are replaced: mode 0x58 on channel 5 becomes 0x59.
    controller.SetMode(channel, static_cast<std::uint8_t>((mode & 0xFC) | (channel & 3)));
    controller.SetAddress(channel, c.physical_address);
    // An 8237 makes one transfer more than its count, so a region size of 0x1000 is programmed as
    // 0x0FFF.
    controller.SetCount(channel, static_cast<std::uint16_t>(c.region_size - 1));
  });
}

void VDMAD_UnMask_Channel(DMAHANDLE dma, VMHANDLE /*vm*/) {
  WithChannel(dma, [](Platform::State& s, int channel) { s.board.dma().Unmask(channel); });
}

void VDMAD_Mask_Channel(DMAHANDLE dma) {
  WithChannel(dma, [](Platform::State& s, int channel) { s.board.dma().Mask(channel); });
}

std::uint32_t VDMAD_Get_Phys_Count(DMAHANDLE dma, VMHANDLE /*vm*/) {
  // Stays the answer when the handle names no channel or no platform is installed.
  std::uint32_t count = 0xFFFF;
  WithChannel(dma, [&count](Platform::State& s, int channel) {
    count = s.board.dma().CurrentCount(channel);
  });
  return count;
}

}  // namespace vmm
