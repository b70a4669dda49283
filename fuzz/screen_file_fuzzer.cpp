// libFuzzer entry: the screen-file loader on arbitrary bytes
// (tests/support/fuzz_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunScreenFileOnInput(data, size);
  return 0;
}
