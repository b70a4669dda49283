// Quarter size and fit on files whose frame header names any size from
// 1 x 1 to 65535 x 65535, in several samplings, followed by a scan of data that
// runs out: each run ends as the same run at half size ends, with the same
// messages and exit code, since the modes differ only in how the picture is
// drawn; drawn with the palette file (the bands drawn until the data end)
// and prescanned, -o, -z and the 640 x 400 screen included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "jpeg_builder.h"
#include "platform_control.h"

namespace {

struct Size {
  int width, height;
};

std::string FileOfSize(const Size& size, const std::vector<FrameComponent>& components) {
  std::vector<ScanEntry> entries;
  for (const FrameComponent& c : components) entries.push_back({c.id, 0x00});
  JpegBuilder b;
  b.Soi().Dqt8(0, 4).StandardLuminanceTables(0);
  b.Sof0(size.height, size.width, components);
  b.Sos(entries).Raw(std::string(600, '\x55')).Eoi();
  return b.bytes();
}

TEST(FrameSizes, QuarterSizeAndFitEndAsHalfSizeDoes) {
  // Sizes past 32767 are refused as the frame header is read.
  const Size sizes[] = {{1, 1},     {7, 5},     {1121, 751},  {4481, 3001},  {32767, 1},
                        {1, 32767}, {32767, 32767}, {65535, 1}, {1, 65535}, {65535, 65535}};
  const std::vector<std::vector<FrameComponent>> samplings = {
      {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
      {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
      {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
      {{1, 4, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
      {{1, 1, 4, 0}, {2, 1, 2, 0}, {3, 1, 1, 0}},
      {{1, 1, 1, 0}},
      {{1, 2, 2, 0}}};
  struct Options {
    std::vector<std::string> args;
    const char* screen;
  };
  const Options option_sets[] = {{{"-i0", "-p0"}, "1120x750"},
                                 {{"-i2", "-p0", "-o-1", "-z5"}, "1120x750"},
                                 {{"-i0", "-p0", "-o4000", "-z32767"}, "640x400"},
                                 {{"-i1", "-p1", "-c1"}, "640x400"}};
  TempDir dir;
  const std::string path = dir.File("size.jpg");
  std::string palette(48, '\x08');
  palette.replace(0, 9, std::string("\x0F\x00\x00\x00\x0F\x00\x00\x00\x0F", 9));
  WriteFileBytes(dir.File("size.rgb"), palette);
  for (const Size& size : sizes) {
    for (const auto& components : samplings) {
      WriteFileBytes(path, FileOfSize(size, components));
      for (const Options& options : option_sets) {
        ScopedEnv screen("MIRUKA_SCREEN_SIZE", options.screen);
        auto run_in_mode = [&](const char* mode) {
          std::vector<std::string> args = options.args;
          args.push_back(mode);
          args.push_back(path);
          return RunViewerInProcess(args, "\x1b");
        };
        const ViewerRun half = run_in_mode("-m2");
        for (const char* mode : {"-m4", "-m3"}) {
          const std::string what = std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + ", " +
                                   std::to_string(components.size()) + " components, h " +
                                   std::to_string(components[0].h) + " v " +
                                   std::to_string(components[0].v) + ", " + options.args[1] +
                                   " on " + options.screen + " " + mode;
          const ViewerRun run = run_in_mode(mode);
          ASSERT_EQ(run.exit_code, half.exit_code) << what;
          ASSERT_EQ(run.output, half.output) << what;
          ASSERT_EQ(run.restores_text_screen, half.restores_text_screen) << what;
        }
      }
    }
  }
  ResetPlatform();
}

}  // namespace
