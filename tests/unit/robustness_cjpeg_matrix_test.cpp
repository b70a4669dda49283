// Every kind of baseline file that cjpeg makes runs through the whole viewer
// in every mode and ends normally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"

namespace {

// Encodes a synthetic picture with cjpeg for each row of one table, then runs the viewer
// in-process on that file with each option set of the other, 12 x 14 = 168 runs. A run passes when
// it exits with 0 and the last byte of its output is a BEL. The decoded pixels are not compared.
struct EncodedFile {
  const char* name;
  int width;
  int height;
  int channels;
  std::vector<std::string> options;
};

// Odd sizes leave partial MCUs: 37 pixels at 2x2 need three 16-pixel MCUs, 48 columns, 11 of them
// padding. "-restart 1" counts MCU rows but "2B" counts MCUs, so with three MCUs per row at width
// 20 restarts also fall mid-row.
const std::vector<EncodedFile> kFiles = {
    {"color.420.odd", 37, 29, 3, {"-sample", "2x2"}},
    {"color.422", 64, 40, 3, {"-sample", "2x1", "-quality", "95"}},
    {"color.444.optimized", 33, 17, 3, {"-sample", "1x1", "-optimize"}},
    {"color.411.restart", 70, 20, 3, {"-sample", "4x1", "-restart", "1"}},
    {"color.12.restart", 20, 50, 3, {"-sample", "1x2", "-restart", "2B"}},
    {"color.22.21.11", 48, 48, 3, {"-sample", "2x2,2x1,1x1"}},
    {"color.tiny", 1, 1, 3, {}},
    {"color.q10.smooth", 50, 30, 3, {"-quality", "10", "-smooth", "30"}},
    {"color.wide", 1500, 16, 3, {"-sample", "2x2"}},
    {"gray.odd", 13, 11, 1, {"-quality", "50"}},
    {"gray.declared22", 40, 40, 1, {"-sample", "2x2", "-restart", "1"}},
    {"gray.tall", 8, 800, 1, {}},
};

// The first option of a set labels its failures, so no set may be empty.
const std::vector<std::vector<std::string>> kRuns = {
    {"-m0"}, {"-m1"}, {"-m2"}, {"-m8"}, {"-m0", "-z3"}, {"-m1", "-z2", "-o-5"},
    {"-m8", "-z9"}, {"-m0", "-p1", "-s1", "-e0"}, {"-m2", "-p6", "-o50"}, {"-m0", "-p4", "-c0"},
    {"-m4"}, {"-m3"}, {"-m4", "-p2", "-o-3", "-z2"}, {"-m3", "-s1", "-o9"}};

TEST(CjpegMatrix, EveryFileRunsInEveryModeToTheEnd) {
  TempDir dir;
  for (const EncodedFile& file : kFiles) {
    std::string path = dir.File(std::string(file.name) + ".jpg");
    std::vector<std::string> options = file.options;
    if (file.channels == 1) options.push_back("-grayscale");
    WriteFileBytes(path, Cjpeg(SyntheticPhoto(file.width, file.height, file.channels, 9), options));
    for (const std::vector<std::string>& run_options : kRuns) {
      std::vector<std::string> args = run_options;
      args.push_back("-i4");
      args.push_back(path);
      ViewerRun run = RunViewerInProcess(args, "\x1b");
      std::string what = std::string(file.name) + " " + run_options[0];
      EXPECT_EQ(run.exit_code, 0) << what;
      EXPECT_EQ(run.output.back(), '\a') << what;
    }
  }
}

}  // namespace
