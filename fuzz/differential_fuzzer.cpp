// libFuzzer entry: each input viewed with the reference kernels and with
// every vector kernel set this processor runs, the runs compared
// (tests/support/fuzz_inputs.h). Build and run: fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunKernelSetsOnInput(data, size);
  return 0;
}
