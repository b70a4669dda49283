// libFuzzer entry: the terminal presenter's questions answered by the input
// (tests/support/fuzz_inputs.h). Build and run: fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunTerminalRepliesOnInput(data, size);
  return 0;
}
