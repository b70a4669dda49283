// The means of each output line are worked out first, one plane at a time
// (quarter_means.h), and then reduced by the full-size line kernel in force
// at zoom 1, so that a quarter-size pixel is reduced exactly as a full-size
// pixel of that colour would be.
#include "display/render_quarter.h"

#include <algorithm>

#include "display/band_geometry.h"
#include "display/error_rows.h"
#include "display/pixel_group.h"
#include "display/quarter_means.h"
#include "display/render_color.h"
#include "display/render_kernels.h"

namespace {

constexpr int32_t kSide = 4;
constexpr int32_t kColorPlanes = 3;

// The means of up to kRenderLinesMax output lines, per plane.
struct QuarterLines {
  uint8_t means[kRenderLinesMax][kColorPlanes][kErrorRowLength];
};

// The band's output lines on the screen, up to kRenderLinesMax at a time
// until a BIOS fault: the means of `planes` planes of each line, then
// `reduce` (lines, count, means) leaves their indices, which are drawn.
template <class Reduce>
void RenderQuarterLines(Renderer& renderer, const BandBuffers& bands, int32_t y0, int32_t planes,
                        Reduce reduce) {
  const int32_t rows = BandRowsUsed(y0, BandRowCount(bands), renderer.picture.height);
  const BandLayout layout = PlaceQuarterBand(renderer, y0, rows, renderer.picture.width);
  const QuarterMeansKernel means_of = QuarterMeansInForce();
  Display& display = *renderer.display;
  IndexLines indices;
  QuarterLines lines;
  for (int32_t line = layout.first_drawn; line < layout.lines && !display.fault;
       line += kRenderLinesMax) {
    const int32_t count = std::min(kRenderLinesMax, layout.lines - line);
    for (int32_t j = 0; j < count; ++j) {
      for (int32_t p = 0; p < planes; ++p) {
        const uint8_t* square_rows[kSide];
        for (int32_t r = 0; r < kSide; ++r) {
          square_rows[r] = bands.planes[p].rows[kSide * (line + j) + r] + layout.first_column;
        }
        means_of(square_rows, layout.columns, lines.means[j][p]);
      }
    }
    const LineGroupRows errors = BeginErrorLines(renderer.errors, count);
    reduce(lines, count, layout.columns, errors, indices);
    DrawIndexLines(display, renderer.display_left, layout.first_line + line, indices, count,
                   layout.columns);
  }
}

}  // namespace

void RenderColorBandQuarter(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const ColorReduction reduction = ColorReductionOf(renderer);
  const ColorLinesKernel kernel = RenderKernelsInForce().color_lines;
  RenderQuarterLines(renderer, bands, y0, kColorPlanes,
                     [&](const QuarterLines& lines, int32_t count, int32_t pixels,
                         const LineGroupRows& errors, IndexLines& indices) {
                       ColorRows source[kRenderLinesMax];
                       for (int32_t j = 0; j < count; ++j) {
                         source[j] = {lines.means[j][0], lines.means[j][1], lines.means[j][2]};
                       }
                       kernel(reduction, source, count, pixels, 1, errors.first, errors.second,
                              indices.line);
                     });
}

void RenderGreyBandQuarter(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  const bool source_error = renderer.options->reduction_algorithm != 0;
  const GreyLinesKernel kernel = RenderKernelsInForce().grey_lines;
  RenderQuarterLines(renderer, bands, y0, 1,
                     [&](const QuarterLines& lines, int32_t count, int32_t pixels,
                         const LineGroupRows& errors, IndexLines& indices) {
                       const uint8_t* source[kRenderLinesMax];
                       for (int32_t j = 0; j < count; ++j) source[j] = lines.means[j][0];
                       kernel(source_error, source, count, pixels, 1, errors.first,
                              errors.second, indices.line);
                     });
}
