// libFuzzer entry: the command line, one argument per line of the input,
// through parsing, completion and the run set-up (tests/support/fuzz_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunCommandLineOnInput(data, size);
  return 0;
}
