// libFuzzer entry: the emulated BIOS on arbitrary calls and parameter
// blocks (tests/support/fuzz_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunBiosCallsOnInput(data, size);
  return 0;
}
