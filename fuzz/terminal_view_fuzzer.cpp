// libFuzzer entry: the terminal presenter drawing into a pseudo-terminal,
// driven by the input's steps (tests/support/fuzz_inputs.h). Build and run:
// fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunTerminalViewOnInput(data, size);
  return 0;
}
