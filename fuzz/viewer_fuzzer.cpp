// libFuzzer entry: the whole viewer, in-process, on one fuzzed file. The
// first byte picks the options, the rest is the JPEG file. Every input must
// end with one of the system's exit codes and no sanitizer report.
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMIRUKA_FUZZ=ON
//   cmake --build build-fuzz --target viewer_fuzzer && build-fuzz/viewer_fuzzer corpus/
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::vector<std::vector<std::string>> kOptionSets = {
    {"-i0"},        {"-i5", "-m1"},        {"-i3", "-m2"},          {"-i4", "-m8", "-z3"},
    {"-p0", "-i2"}, {"-p3", "-o100", "-i2"}, {"-m0", "-z2", "-s1"}, {"-p6", "-e0", "-c0"}};

const std::string& Folder() {
  static TempDir folder;
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string jpeg = Folder() + "/fuzzed.jpg";
  static const bool prepared = [] {
    setenv("MIRUKA_SCREEN", (Folder() + "/screen.png").c_str(), 1);
    setenv("MIRUKA_DISPLAY", "none", 1);
    WriteFileBytes(Folder() + "/fuzzed.rgb", std::string(48, '\x07'));
    return true;
  }();
  (void)prepared;
  WriteFileBytes(jpeg, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::vector<std::string> args = kOptionSets[data[0] % kOptionSets.size()];
  args.push_back(jpeg);
  ViewerRun run = RunViewerInProcess(args);
  if (run.exit_code < 0 || run.exit_code > 4) std::abort();
  return 0;
}
