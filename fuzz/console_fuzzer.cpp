// libFuzzer entry: the console's streaming Shift-JIS to UTF-8 conversion on
// arbitrary bytes in arbitrary pieces (tests/support/fuzz_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunConsoleConversionOnInput(data, size);
  return 0;
}
