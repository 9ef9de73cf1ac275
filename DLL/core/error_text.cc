// QelResultText: a result in words. The meaning of each code sits here next
// to the codes; the cause of a particular refusal comes from the operation
// that refused (core/refusal.h).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/refusal.h"
#include "qeltrbs.h"
#include "qeltrbs_kernel.h"

namespace qel {
namespace {

// One row of the lookup table below. The text points at a string literal, so nobody frees it.
struct CodeText {
  std::uint32_t code;
  const char* text;
};

// Library codes and kernel driver statuses share one table and one number space. The search takes
// the first match, so a number listed twice would show the earlier row's text. Codes stand here
// without a device part.
constexpr CodeText kCodeTexts[] = {
    {ErrNoMemory, "out of memory"},
    {ErrNoConfiguration, "no configuration stored"},
    {ErrInvalidHandle, "invalid handle"},
    {ErrConversionTimeout, "conversion timed out"},
    {ErrScaleSpan, "scale span is zero"},
    {ErrInvalidChannel, "invalid channel"},
    {ErrInvalidGain, "invalid gain code"},
    {ErrDataNotReady, "data not ready"},
    {ErrInvalidParameter, "invalid parameter"},
    {ErrNoExpansion, "no expansion board"},
    {ErrOutOfRange, "value outside the configured output range"},
    {ErrRateTooHigh, "sampling rate too high"},
    {ErrNotSupported, "not supported by this card"},
    {ErrIntervalTooShort, "interval too short"},
    {ErrKernelOpen, "kernel device could not be opened"},
    {ErrUnknownFunction, "unknown function code"},
    {ErrInvalidRange, "invalid range"},
    {ErrNullBuffer, "null buffer"},
    {ErrInvalidCount, "invalid count"},
    {ErrInvalidIntCount, "invalid interrupt trigger count"},
    {ErrEventCount, "invalid event count"},
    {ErrEventObject, "event object could not be created"},
    {ErrReadRequest, "read request could not be issued"},
    {ErrEventState, "events not enabled"},
    {ErrEventTimeout, "timed out waiting for an event"},
    {ErrAcquisitionBusy, "an acquisition is already running"},
    {ErrRegistryWrite, "the registry could not be written"},
    {ErrInvalidProperty, "unknown property"},
    {ErrPortUndefined, "port request failed (undefined error)"},
    {ErrPortFileNotFound, "port request failed: kernel device not found"},
    {ErrPortInvalidHandle, "port request failed: invalid kernel handle"},
    {ErrPortTooManyCommands, "port request failed: too many commands"},
    {ErrPortNoAccess, "port request failed: no access"},
    {ErrPortFailed, "port request failed"},
    // The kernel driver's own statuses, added to the device part.
    {QEL_STATUS_BUSY, "kernel driver: an acquisition is running"},
    {QEL_STATUS_NOT_SUPPORTED, "kernel driver: the card has no analog input"},
    {QEL_STATUS_BAD_PARAMETER, "kernel driver: invalid count, channel or divisor"},
    {QEL_STATUS_BAD_START_OPTION, "kernel driver: unknown start option"},
    {QEL_STATUS_BAD_RESOURCE,
     "kernel driver: the configured interrupt (2-7) or DMA channel (1 or 3) cannot be used"},
    {QEL_STATUS_NO_DMA_BUFFER, "kernel driver: no DMA buffer allocated"},
    {QEL_STATUS_BUFFER_TOO_SMALL, "kernel driver: the DMA buffer is smaller than the count"},
    {QEL_STATUS_NO_MEMORY, "kernel driver: the DMA buffer could not be allocated"},
    {QEL_STATUS_BAD_WINDOW, "kernel driver: window outside the acquisition"},
    {QEL_STATUS_NO_ACQUISITION, "kernel driver: no acquisition started"},
    {QEL_STATUS_START_FAILED, "kernel driver: interrupt line or DMA channel taken"},
    {QEL_STATUS_OVERWRITTEN,
     "kernel driver: the card wrote the next pass over that half before it was copied (counted "
     "lost)"},
};

// Linear search, comparing the bare code; the caller must have split off the device part first, or
// no row would match.
std::string CodeMeaning(std::uint32_t code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  // An unlisted code is no failure: ResultMessage appends the number, so the reader still sees
  // which code it was.
  return "error";
}

}  // namespace

// Builds the message as optional device prefix, meaning, code in brackets and optional cause. Zero
// leaves early, before any split or cause lookup.
std::string ResultMessage(std::uint32_t result) {
  if (result == 0) return "success";
  const std::uint32_t code = QEL_ERROR_CODE(result);
  const std::uint32_t device_part = QEL_ERROR_DEVICE_PART(result);
  std::string text;
  // ComposeDeviceError stores the device number plus one, which keeps device 0 apart from a bare
  // code. Result 12388 is (3 << 12) + 100, so part 3 gives "device 2: " and the code is 100. A
  // bare code has part 0 and gets no prefix.
  if (device_part != 0) text = "device " + std::to_string(device_part - 1) + ": ";
  text += CodeMeaning(code) + " (" + std::to_string(code) + ")";
  // The lookup takes the whole result, device part included, not the bare code. An empty cause
  // adds nothing, not even the colon.
  const std::string cause = RefusalCause(result);
  if (!cause.empty()) text += ": " + cause;
  return text;
}

}  // namespace qel

// Copies as much of the message as fits and returns its full length without the terminator. A
// return value of `size` or more therefore means the text was cut; a call with a null `text` just
// measures.
extern "C" QEL_API std::uint32_t QelResultText(std::uint32_t result, char* text,
                                               std::uint32_t size) {
  const std::string message = qel::ResultMessage(result);
  if (text != nullptr && size > 0) {
    // One byte is kept for the terminator: "success" with size 4 stores "suc" and returns 7, and
    // it needs size 8 to fit. The size > 0 test above keeps size - 1 from wrapping around.
    const std::size_t n = std::min<std::size_t>(message.size(), size - 1);
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
  }
  return static_cast<std::uint32_t>(message.size());
}
