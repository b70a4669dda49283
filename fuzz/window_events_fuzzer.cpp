// libFuzzer entry: the window presenter fed the input's events
// (tests/support/fuzz_inputs.h). Build and run: fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunWindowEventsOnInput(data, size);
  return 0;
}
