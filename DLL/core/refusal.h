// Why the library refused: the last failure it returned on a thread, with
// words for its one cause and what would have been accepted, for
// QelResultText. A failure composed without words (DeviceError) replaces
// the last one too, so words never stick to a later failure of the same
// code.
#pragma once

#include <cstdint>
#include <string>

#include "core/device_record.h"

namespace qel {

// Records `result` as the calling thread's last failure, with `cause`
// (empty: nothing more than the code). Returns `result`.
std::uint32_t NoteRefusal(std::uint32_t result, std::string cause);

// A device error of `record` with its cause in words (printf format).
std::uint32_t Refuse(const DeviceRecord* record, std::uint32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for a device number without an open record.
std::uint32_t RefuseDevice(std::uint32_t device_number, std::uint32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The recorded cause of `result` when it is the calling thread's last
// failure; empty otherwise.
std::string RefusalCause(std::uint32_t result);

}  // namespace qel

namespace qel {

// The whole message of `result` (QelResultText).
std::string ResultMessage(std::uint32_t result);

}  // namespace qel
