// The prescan as the driver runs it: the refusals before any MCU is read,
// and whole prescans of cjpeg files into the histogram and the palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include "cjpeg.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/scan_consumers.h"
#include "driver/viewer.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform_control.h"

namespace {

// The refusals call PrescanImage on a viewer whose frame is filled in by hand, while the counting
// test lets RunPass read real files from the first header on. Both go through RunStage, and the
// results are then read from the Viewer, which carries the histogram, the band planes and the
// palette. The sum of all histogram counts is the common measure: zero shows that nothing was
// counted before a refusal, and after a whole scan it must match the MCU grid. The sum starts from
// a uint64_t because accumulate adds in the type of its initial value.
uint64_t HistogramTotal(const Viewer& viewer) {
  const ColorHistogram& h = viewer.palette_work.histogram;
  return std::accumulate(std::begin(h.counts), std::end(h.counts), uint64_t{0});
}

// A viewer at the scan of a colour frame sampled 2 x 2, 1 x 1, 1 x 1.
std::unique_ptr<Viewer> ViewerAtColorScan(int components, int16_t width, int16_t height) {
  auto viewer = std::make_unique<Viewer>();
  viewer->options = DefaultOptions();
  Frame& frame = viewer->frame;
  // The count is set apart from the components: three are filled in whatever it says, so a count
  // of 2 or 4 is refused on the count alone. The maxima below must agree with the first
  // component's factors.
  frame.component_count = static_cast<int16_t>(components);
  frame.width = width;
  frame.height = height;
  frame.max_h = 2;
  frame.max_v = 2;
  for (int c = 0; c < 3; ++c) {
    frame.components[c] = ComponentSpec{static_cast<int16_t>(c + 1), 1, 1, 0};
  }
  frame.components[0].h = 2;
  frame.components[0].v = 2;
  return viewer;
}

TEST(Prescan, FrameOfOtherThanThreeComponentsIsRefused) {
  for (int components : {2, 4}) {
    auto viewer = ViewerAtColorScan(components, 64, 64);
    ViewerRun run = RunStage([&] {
      TheScreen().console_mode = 5;
      return PrescanImage(*viewer);
    });
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(run.restores_text_screen);
    EXPECT_EQ(run.output, Sjis("色空間が未知なので表示できません。\n"));
    EXPECT_EQ(HistogramTotal(*viewer), 0u);
  }
}

TEST(Prescan, MemoryShortageIsReportedBeforeAnyMcu) {
  // The number of allocations that succeed before one fails. With 1 or 2 some memory has already
  // been obtained when the shortage comes, and it must be given back as well.
  for (int successful : {0, 1, 2}) {
    auto viewer = ViewerAtColorScan(3, 640, 480);
    ViewerRun run = RunStage([&] {
      FailAllocationAfter(successful);
      return PrescanImage(*viewer);
    });
    EXPECT_EQ(run.exit_code, 4) << successful;
    EXPECT_TRUE(run.restores_text_screen);
    // The notice comes out before the shortage is met. A wrong component count, in the test above,
    // is refused without it, so that check comes earlier.
    EXPECT_EQ(run.output, Sjis("パレット情報がありませんので、画像をプレスキャンします。\n"
                               "メモリーが足りません。\n"));
    EXPECT_EQ(HistogramTotal(*viewer), 0u);
    EXPECT_EQ(viewer->bands.planes[0].plane, nullptr);  // none of the planes is kept
  }
}

// A flat picture whose colour lies in the middle of one 4-bit bin.
Image FlatImage(int width, int height) {
  Image image{width, height, 3, {}};
  for (int i = 0; i < width * height; ++i) {
    // 200, 56 and 24 are 12, 3 and 1 times 16, plus 8. Small rounding errors of the JPEG round
    // trip therefore cannot move a sample into a neighbouring bin.
    image.samples.insert(image.samples.end(), {200, 56, 24});
  }
  return image;
}

TEST(Prescan, WholeScanCountsEveryMcuIncludingThosePastTheEdge) {
  struct Case {
    const char* sampling;
    int width;
    int height;
    // One count for each 8 x 8 area of an MCU. At 2x2 an MCU covers 16 x 16, so 40 x 24 takes 3 x
    // 2 MCUs of 4 areas, 24 counts, though the picture ends inside the last column and row.
    uint64_t samples;  // MCUs x max_h x max_v
  };
  const Case cases[] = {
      {"2x2", 40, 24, 3 * 2 * 4},
      {"2x1", 40, 24, 3 * 3 * 2},
      {"1x1", 17, 9, 3 * 2 * 1},
  };
  TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampling);
    const std::string path = folder.File(std::string("flat.") + c.sampling + ".jpg");
    WriteFileBytes(path, Cjpeg(FlatImage(c.width, c.height),
                               {"-quality", "100", "-sample", c.sampling}));
    auto viewer = std::make_unique<Viewer>();
    viewer->options = DefaultOptions();
    viewer->options.info_level = 3;
    viewer->settings.output_mode = viewer->options.output_mode;
    ViewerRun run = RunStage([&] {
      OpenAsInput(viewer->input.buffer, path);
      return RunPass(*viewer);
    });
    CloseInput(viewer->input.buffer);
    EXPECT_EQ(run.exit_code, -1) << run.output;
    const std::string notice = Sjis("パレット情報がありませんので、画像をプレスキャンします。\n");
    const std::string optimising = Sjis("アナログパレットを最適化します。\n");
    const std::size_t at_notice = run.output.find(notice);
    // Must stop the test here: npos plus the notice's length would wrap round to a meaningless
    // position in the next check.
    ASSERT_NE(at_notice, std::string::npos);
    EXPECT_EQ(run.output.find(optimising), at_notice + notice.size());
    EXPECT_EQ(HistogramTotal(*viewer), c.samples);
    // Equal to the total just checked, so no sample fell into any other bin.
    EXPECT_EQ(viewer->palette_work.histogram.counts[ColorTableIndex(12, 3, 1)], c.samples);
    // The one colour fills the palette: (12, 3, 1) x 17.
    EXPECT_NE(run.output.find("Palette 15 = (204, 51, 17)\n"), std::string::npos);
    for (const auto& entry : viewer->settings.palette.entries) {
      EXPECT_EQ(entry[0], 204);
      EXPECT_EQ(entry[1], 51);
      EXPECT_EQ(entry[2], 17);
    }
    EXPECT_FALSE(viewer->settings.palette_settled);  // the second pass settles it
    for (const BandPlane& plane : viewer->bands.planes) EXPECT_EQ(plane.plane, nullptr);
  }
}

}  // namespace
