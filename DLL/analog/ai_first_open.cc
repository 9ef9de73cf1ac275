// First-open set-up of the analog input cards.

#include "analog/ai_registers.h"
#include "analog/analog_input.h"
#include "core/port_access.h"

namespace qel {

void AnalogInputFirstOpen(DeviceRecord* record) {
  // Zero to the start register (offset 0), the scan (offset 2: channel 0
  // alone), the status register (offset 8), the control register (offset 9:
  // software trigger) and the pacer control (offset 10), in this order.
  // Nothing reports back from here, so the write results are not looked at.
  OutPortByte(record, kAdStartOffset, 0);
  OutPortByte(record, kAdMuxScanOffset, 0);
  OutPortByte(record, kAdStatusOffset, 0);
  OutPortByte(record, kAdControlOffset, kAdControlSoftwareTrigger);
  OutPortByte(record, kAdPacerControlOffset, 0);
  for (std::uint16_t& gain : record->acq_gain_list) gain = 0;
  record->ConvDelayCount = 0;
}

}  // namespace qel
