/*
 * Keeps each thread's latest failure code with its wording. Refuse and RefuseDevice format the
 * cause and compose the device number into the code. Both store the pair through NoteRefusal,
 * which hands the code back so that a caller can record and return it in one statement.
 */
#include "core/refusal.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace qel {
namespace {

struct LastRefusal {
  std::uint32_t result = 0;
  std::string cause;
};

// One per thread: the library takes no locks, and a failure belongs to the
// thread whose call returned it.
thread_local LastRefusal last_refusal;

// Text past 511 characters is cut, as the last byte holds the terminator.
std::string Format(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, arguments);
  return text;
}

}  // namespace

std::uint32_t NoteRefusal(std::uint32_t result, std::string cause) {
  last_refusal.result = result;
  last_refusal.cause = std::move(cause);
  return result;
}

std::uint32_t Refuse(const DeviceRecord* record, std::uint32_t code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string cause = Format(format, arguments);
  va_end(arguments);
  return NoteRefusal(ComposeDeviceError(record->device_number, code), std::move(cause));
}

std::uint32_t RefuseDevice(std::uint32_t device_number, std::uint32_t code, const char* format,
                           ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string cause = Format(format, arguments);
  va_end(arguments);
  return NoteRefusal(ComposeDeviceError(device_number, code), std::move(cause));
}

// Matches on the code alone against a single slot: once another code is noted, the earlier cause
// is gone.
std::string RefusalCause(std::uint32_t result) {
  return last_refusal.result == result ? last_refusal.cause : std::string();
}

}  // namespace qel

namespace qel {

std::uint32_t NoteFailure(std::uint32_t result) { return NoteRefusal(result, std::string()); }

}  // namespace qel
