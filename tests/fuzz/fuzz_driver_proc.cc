// DriverProc as a host application (or a broken one) calls it, on one card of
// each model (driver_proc_input.cc says what the inputs do).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver_proc_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!trbfuzz::StartDriverProcMachine()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trbfuzz::RunDriverProcInput(data, size);
  return 0;
}
