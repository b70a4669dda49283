// libFuzzer entry: the whole viewer, in-process, with the run chosen by the
// input's first bytes (tests/support/fuzz_inputs.h says which byte chooses
// what) and the rest as the JPEG file. Build and run: fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunViewerOnInput(data, size);
  return 0;
}
