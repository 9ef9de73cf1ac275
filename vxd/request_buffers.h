// Reading a request's input record and writing its output fields. The
// parameter block gives host pointers and sizes: a record is read only as far
// as the input buffer goes (missing fields read as 0), and an output field is
// written only when it lies inside the output buffer, so a short or missing
// buffer never leads outside the caller's memory. Input and output may be the
// same buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/vmm/device.h"

namespace qeltrbs {

template <typename Record>
Record ReadInput(const vmm::DiocParameters* params) {
  Record record{};
  if (params && params->in_buffer) {
    const std::size_t n = params->in_size < sizeof record ? params->in_size : sizeof record;
    std::memcpy(&record, params->in_buffer, n);
  }
  return record;
}

template <typename Value>
void WriteOutput(const vmm::DiocParameters* params, std::size_t offset, Value value) {
  if (!params || !params->out_buffer) return;
  if (offset + sizeof value > params->out_size) return;
  std::memcpy(static_cast<std::uint8_t*>(params->out_buffer) + offset, &value, sizeof value);
}

}  // namespace qeltrbs
