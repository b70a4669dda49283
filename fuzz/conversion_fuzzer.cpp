// libFuzzer entry: the lossless conversion (MIRUKA_CONVERT=1) on one fuzzed
// file. Every input must end as not needed, converted, too large or failed,
// with no sanitizer report; a converted stream is a sequential Huffman file.
// The coefficient limit is lower than the viewer's so that each input stays
// quick.
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMIRUKA_FUZZ=ON
//         -DMIRUKA_SANITIZE=ON -DMIRUKA_TESTS=OFF
//   cmake --build build-fuzz --target conversion_fuzzer
//   build-fuzz/conversion_fuzzer -max_len=65536 corpus/
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/os/jpeg_conversion.h"

namespace {

constexpr uint64_t kFuzzMemoryLimit = uint64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  Conversion conversion = ConvertToSequential(file, kFuzzMemoryLimit);
  std::fclose(file);
  if (conversion.end == ConversionEnd::kConverted) {
    std::FILE* converted = fmemopen(conversion.bytes.data(), conversion.bytes.size(), "rb");
    if (converted == nullptr) std::abort();
    FirstFrame frame = ReadFirstFrame(converted);
    std::fclose(converted);
    if (!frame.found || (frame.sof_code != 0xC0 && frame.sof_code != 0xC1)) std::abort();
  } else if (conversion.end != ConversionEnd::kNotNeeded && conversion.reason.empty()) {
    std::abort();
  }
  return 0;
}
