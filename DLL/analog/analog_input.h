// Analog input cards: operations shared inside the library.
#pragma once

#include "core/device_record.h"

namespace qel {

// First-open set-up of the analog input cards (TRB-620/621/622/623): parks
// the multiplexer, trigger and control registers and clears the record's
// acquisition gains and conversion delay.
void AnalogInputFirstOpen(DeviceRecord* record);

}  // namespace qel
