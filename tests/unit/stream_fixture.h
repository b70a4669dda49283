// Test support for the stream parsers: a file of given bytes decoded by one
// DecodeFile pass, in-process, with output and exit code captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "platform/machine/emulated_screen.h"
#include "platform/os/files.h"
#include "program_state.h"
#include "stream/markers.h"
#include "support/harness.h"
#include "support/jpeg_builder.h"

struct PassSettings {
  int16_t info_level = 1;
  int16_t output_mode = 0;
};

// One file, what its first pass prints (typed in UTF-8) and its exit code
// (-1: the pass returned).
struct OutputCase {
  const char* what;
  std::string file;
  std::string expected;
  int exit_code;
  PassSettings settings = {};
};

class StreamFixture : public ::testing::Test {
 protected:
  // Fresh program state with the option defaults and `settings`.
  static void ResetProgram(const PassSettings& settings) {
    std::memset(&program, 0, sizeof program);
    InitDefaults();
    program.options.info_level = settings.info_level;
    program.options.output_mode = settings.output_mode;
  }

  // Opens the file as the driver does before a pass and runs `body`.
  ViewerRun RunOnFile(const std::string& bytes, const std::function<void()>& body) {
    std::string path = folder_.File("input.jpg");
    WriteFileBytes(path, bytes);
    ViewerRun run = RunCaptured([&] {
      OpenAsInput(path);
      body();
    });
    CloseFile(program.decoder.input_handle);
    return run;
  }

  // The first pass over `bytes` from a fresh state.
  ViewerRun FirstPass(const std::string& bytes, const PassSettings& settings = {}) {
    ResetProgram(settings);
    return RunOnFile(bytes, [] { DecodeFile(); });
  }

  // A second pass over `bytes`, keeping what the state holds, as the driver
  // starts it.
  ViewerRun SecondPass(const std::string& bytes) {
    program.decoder.pass = 2;
    program.decoder.palette_present = static_cast<int16_t>(kAllOnes);
    return RunOnFile(bytes, [] { DecodeFile(); });
  }

  void ExpectFirstPasses(const std::vector<OutputCase>& cases) {
    for (const OutputCase& c : cases) {
      ViewerRun run = FirstPass(c.file, c.settings);
      EXPECT_EQ(run.output, Sjis(c.expected)) << c.what;
      EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    }
  }

  TempDir folder_;
};

// SOI, the tables and frame of a one-component 8 x 8 file, ready for a scan.
inline JpegBuilder GreyFrame() {
  JpegBuilder b;
  b.Soi().Dqt8(0, 1).StandardLuminanceTables(0);
  b.Sof0(8, 8, {{1, 1, 1, 0}});
  return b;
}

// The first bytes of the output, as long as `expected`: for runs that go on
// into a scan driver after what the test looks at.
inline std::string Opening(const ViewerRun& run, const std::string& expected) {
  return run.output.substr(0, expected.size());
}
