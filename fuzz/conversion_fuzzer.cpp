// libFuzzer entry: the lossless conversion (MIRUKA_CONVERT=1) on one fuzzed
// file (tests/support/fuzz_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunConversionOnInput(data, size);
  return 0;
}
