// Every input the fuzz campaigns kept (fuzz/regression/<target>/) runs again
// through the same entry as the fuzzer, so a finding once fixed stays fixed.
// An input that breaks a property aborts the test process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_inputs.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Replays stored inputs from disk, one test per target folder. Each test hands Replay a folder
// name and an entry function; Replay takes the sorted paths from InputsOf, reads each file whole
// and calls the entry on its bytes. Nothing is compared here: a test passes when its entry returns
// for each input without reporting a failure.
std::vector<std::string> InputsOf(const std::string& target) {
  std::vector<std::string> paths;
  const fs::path folder = fs::path(MIRUKA_SOURCE_DIR) / "fuzz" / "regression" / target;
  // With an error code passed, a folder that cannot be opened gives an end iterator instead of an
  // exception, and the list stays empty.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting keeps the replay order the same between runs.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void Replay(const std::string& target, const std::function<void(const uint8_t*, std::size_t)>& entry) {
  const std::vector<std::string> inputs = InputsOf(target);
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    // The pointer holds only for this call, as bytes dies with each pass.
    entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Kept in the test report, where 0 shows that a target had no files.
  testing::Test::RecordProperty("inputs", static_cast<int>(inputs.size()));
}

TEST(FuzzRegression, ViewerInputs) {
  Replay("viewer", [](const uint8_t* d, std::size_t n) { RunViewerOnInput(d, n); });
}

TEST(FuzzRegression, KernelSetInputs) {
  Replay("differential", [](const uint8_t* d, std::size_t n) { RunKernelSetsOnInput(d, n); });
}

TEST(FuzzRegression, CommandLineInputs) {
  Replay("command_line", [](const uint8_t* d, std::size_t n) { RunCommandLineOnInput(d, n); });
}

TEST(FuzzRegression, ConsoleInputs) {
  Replay("console", RunConsoleConversionOnInput);
}

TEST(FuzzRegression, ScreenFileInputs) {
  Replay("screen_file", RunScreenFileOnInput);
}

TEST(FuzzRegression, BiosInputs) {
  Replay("bios", RunBiosCallsOnInput);
}

TEST(FuzzRegression, ConversionInputs) {
  Replay("conversion", RunConversionOnInput);
}

TEST(FuzzRegression, TerminalReplyInputs) {
  Replay("terminal_reply", RunTerminalRepliesOnInput);
}

TEST(FuzzRegression, WindowEventInputs) {
  Replay("window_events", RunWindowEventsOnInput);
}

TEST(FuzzRegression, TerminalViewInputs) {
  Replay("terminal_view", RunTerminalViewOnInput);
}

}  // namespace
