/*
 * Puts the library's numeric results into words. DescribeResult splits a result into a device
 * number and a code, gets the code's phrase from CodeName, and adds the caller's detail at the
 * end. The table covers both the library's error codes and the kernel driver's acquisition
 * statuses, so one lookup serves either kind.
 */
#include "error_text.h"

#include <map>

#include "qeltrbs_kernel.h"

namespace trbdaq {

std::string CodeName(std::uint32_t code) {
  // Built on the first call and only read afterwards. The keys have to differ, the QEL_STATUS
  // constants included, since a map keeps just one text for a code listed twice.
  static const std::map<std::uint32_t, const char*> kNames = {
      {1, "out of memory"},
      {2, "no configuration stored"},
      {3, "invalid handle"},
      {4, "conversion timed out"},
      {5, "scale span is zero"},
      {7, "invalid channel"},
      {8, "invalid gain code"},
      {9, "data not ready"},
      {10, "invalid parameter"},
      {11, "no expansion board configured"},
      {12, "value outside the configured output range"},
      {22, "sampling rate too high"},
      {24, "not supported by this card"},
      {25, "interval too short"},
      {26, "kernel device could not be opened"},
      {27, "unknown function code"},
      {32, "invalid range"},
      {33, "null buffer"},
      {34, "invalid count"},
      {35, "invalid interrupt trigger count"},
      {36, "invalid event count"},
      {37, "event object could not be created"},
      {38, "read request could not be issued"},
      {40, "events not enabled"},
      {41, "timed out waiting for an event"},
      {43, "an acquisition is already running"},
      {62, "unknown property"},
      {100, "port request failed (undefined error)"},
      {101, "port request failed: kernel device not found"},
      {102, "port request failed: invalid kernel handle"},
      {103, "port request failed: too many commands"},
      {105, "port request failed: no access"},
      {106, "port request failed"},
      // The kernel driver's acquisition statuses.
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
  };
  // A code without an entry still gives usable text: 6 becomes "error 6", which DescribeResult
  // shows as "error 6 (6)".
  const auto it = kNames.find(code);
  return it != kNames.end() ? it->second : "error " + std::to_string(code);
}

std::string DescribeResult(std::uint32_t result, const std::string& detail) {
  const std::uint32_t code = CodeOf(result);
  std::string text;
  // The device number plus one sits above the low 12 bits: 12295 >> 12 is 3, so the text starts
  // with "device 2: ". Below 4096 there is no device part, and without this test 0 - 1 would wrap
  // to 4294967295.
  if (result >= 4096) text = "device " + std::to_string((result >> 12) - 1) + ": ";
  text += CodeName(code) + " (" + std::to_string(code) + ")";
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace trbdaq
