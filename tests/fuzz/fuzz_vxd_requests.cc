// The 9x driver's requests as a Win32 client (or a broken one) sends them
// (vxd_requests_input.cc says what the inputs do).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vxd_requests_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!trbfuzz::StartVxdRequestsMachine()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trbfuzz::RunVxdRequestsInput(data, size);
  return 0;
}
