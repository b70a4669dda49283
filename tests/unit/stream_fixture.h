// Test support for the stream parsers: the records of one marker walk, built
// locally, and a file of given bytes walked in-process as the driver walks a
// pass (ReadHeadersToScan, then FinishPass unless the walk stopped at a scan
// or a fault), with output and exit code captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/fault.h"
#include "common/run_settings.h"
#include "common/viewer_options.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/header_reader.h"
#include "stream/jpeg_input.h"
#include "support/harness.h"
#include "support/jpeg_builder.h"

struct PassSettings {
  int16_t info_level = 1;
  int16_t output_mode = 0;  // the options' mode, also the mode in force at the start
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

// What the walk of one pass ended with.
struct PassRun {
  ViewerRun run;
  WalkResult walk;
  Status finish;  // FinishPass's status, when it ran
};

class StreamFixture : public ::testing::Test {
 protected:
  // Fresh records with `settings`, for a first pass.
  void ResetRecords(const PassSettings& settings) {
    input_ = {};
    frame_ = {};
    scan_ = {};
    tables_ = {};
    run_settings_ = {};
    options_ = {};
    options_.info_level = settings.info_level;
    options_.output_mode = settings.output_mode;
    run_settings_.output_mode = settings.output_mode;
    reader_.pass = Pass::kFirst;
  }

  // Opens the file as the driver does before a pass and runs `body`; its
  // fault is printed as the driver prints it.
  ViewerRun RunOnFile(const std::string& bytes, const std::function<Status()>& body) {
    std::string path = folder_.File("input.jpg");
    WriteFileBytes(path, bytes);
    ViewerRun run = RunStage([&]() -> Status {
      OpenAsInput(input_.buffer, path);
      return body();
    });
    CloseInput(input_.buffer);
    return run;
  }

  // One pass as the driver runs it, stopping at the scan's data.
  PassRun WalkPass(const std::string& bytes) {
    PassRun pass{};
    pass.run = RunOnFile(bytes, [&]() -> Status {
      pass.walk = ReadHeadersToScan(reader_);
      if (pass.walk.fault) return pass.walk.fault;
      if (pass.walk.end == WalkEnd::kScan) return std::nullopt;
      pass.finish = FinishPass(reader_);
      return pass.finish;
    });
    return pass;
  }

  // The first pass over `bytes` from fresh records.
  ViewerRun FirstPass(const std::string& bytes, const PassSettings& settings = {}) {
    ResetRecords(settings);
    return WalkPass(bytes).run;
  }

  // A second pass over `bytes`, keeping what the records hold, as the
  // driver starts it (the palette settled by then).
  ViewerRun SecondPass(const std::string& bytes) {
    reader_.pass = Pass::kSecond;
    run_settings_.palette_settled = true;
    return WalkPass(bytes).run;
  }

  void ExpectFirstPasses(const std::vector<OutputCase>& cases) {
    for (const OutputCase& c : cases) {
      ViewerRun run = FirstPass(c.file, c.settings);
      EXPECT_EQ(run.output, Sjis(c.expected)) << c.what;
      EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    }
  }

  TempDir folder_;
  JpegInput input_{};
  Frame frame_{};
  ScanHeader scan_{};
  CodingTables tables_{};
  RunSettings run_settings_{};
  ViewerOptions options_{};
  HeaderReader reader_{input_, frame_, scan_, tables_, run_settings_, options_, Pass::kFirst};
};

// SOI, the tables and frame of a one-component 8 x 8 file, ready for a scan.
inline JpegBuilder GreyFrame() {
  JpegBuilder b;
  b.Soi().Dqt8(0, 1).StandardLuminanceTables(0);
  b.Sof0(8, 8, {{1, 1, 1, 0}});
  return b;
}
