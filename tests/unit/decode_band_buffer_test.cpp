// The decode stage's pieces of a scan: the MCU layout and the band buffers,
// the choice of store routine, the one-block-per-MCU rule of one-component
// scans, and, as an independent yardstick, whole pictures assembled from the
// bands that the store routines fill, judged against djpeg's decode of the
// same cjpeg-made files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decode/band_buffer.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_layout.h"
#include "decode/scan_decoder.h"
#include "decode/store.h"
#include "decode_scan_setup.h"
#include "platform_control.h"
#include "stream/frame.h"
#include "support/cjpeg.h"
#include "support/harness.h"

namespace {

struct Factors {
  int h;
  int v;
};

// A frame of the given size and factors.
Frame FrameOf(int width, int height, const std::vector<Factors>& factors) {
  Frame frame{};
  frame.width = static_cast<int16_t>(width);
  frame.height = static_cast<int16_t>(height);
  frame.component_count = static_cast<int16_t>(factors.size());
  // At most four components are stored, while component_count takes the size of the whole list, so
  // lists passed here must have no more than four entries.
  for (std::size_t c = 0; c < factors.size() && c < 4; ++c) {
    frame.components[c].component_id = static_cast<int16_t>(c + 1);
    frame.components[c].h = static_cast<int16_t>(factors[c].h);
    frame.components[c].v = static_cast<int16_t>(factors[c].v);
    // The two maxima grow independently and may come from different components: {2,1}, {1,2},
    // {3,1} gives max_h 3 from the third and max_v 2 from the second.
    frame.max_h = std::max<int16_t>(frame.max_h, frame.components[c].h);
    frame.max_v = std::max<int16_t>(frame.max_v, frame.components[c].v);
  }
  return frame;
}

// The scan naming the frame's components in the given order.
ScanHeader ScanOf(const Frame& frame, const std::vector<int>& order) {
  ScanHeader scan{};
  scan.entry_count = static_cast<int16_t>(order.size());
  // A scan counts as interleaved only if it has several entries and as many as the frame has
  // components; two entries of a three-component frame leave it false.
  scan.interleaved = order.size() > 1 && static_cast<int>(order.size()) == frame.component_count;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // `order` holds indices into frame.components, not ids. FrameOf numbers the ids from 1, so
    // order {2, 0, 1} gives entries with ids 3, 1, 2.
    scan.entries[i].component_id = frame.components[order[i]].component_id;
    scan.entries[i].component_index = static_cast<int16_t>(order[i]);
  }
  return scan;
}

// ---------------------------------------------------------------------------
// The MCU layout and the planes

TEST(BandBufferTest, StrideAndRowsFollowTheMcuSize) {
  // The stride is the width rounded up to whole MCUs of 8 * max.h columns, the rows are 8 * max.v.
  // Width 32767 with h = 3 needs 1366 MCUs of 24 columns, hence 32784, which a signed 16-bit
  // stride could not hold.
  struct Case {
    int width;
    Factors max;
    int32_t stride;
    int32_t rows;
  };
  const Case cases[] = {
      {17, {2, 2}, 32, 16},       // 4:2:0: two MCUs, columns 17 to 31 past the edge
      {640, {2, 2}, 640, 16},     // the typical run
      {1, {1, 1}, 8, 8},          //
      {100, {3, 2}, 120, 16},     // MCUs of 24 columns
      {32767, {4, 4}, 32768, 32}, // the widest frame: no 16-bit wrap
      {32767, {3, 1}, 32784, 8},  //
  };
  for (const Case& c : cases) {
    // The first component carries the maxima and the others are 1 x 1, so slot 0 and slot 2 must
    // differ wherever a maximum is above 1. The height stays 8 even where 32 rows are expected:
    // the band's height follows from the factors, not from the frame.
    const McuLayout g = LayoutOfFrame(FrameOf(c.width, 8, {{c.max.h, c.max.v}, {1, 1}, {1, 1}}));
    EXPECT_EQ(g.stride, c.stride) << "width " << c.width;
    EXPECT_EQ(g.rows, c.rows) << "width " << c.width;
    EXPECT_EQ(g.mcu_width, 8 * c.max.h);
    EXPECT_EQ(g.max_h, c.max.h);
    EXPECT_EQ(g.max_v, c.max.v);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.slot_h[0], c.max.h);
    EXPECT_EQ(g.slot_v[0], c.max.v);
    EXPECT_EQ(g.slot_h[2], 1);
  }
}

TEST(BandBufferTest, PlanesAreClearedAndReachedThroughTheirRowTables) {
  ResetPlatform();
  BandBuffers bands{};
  const McuLayout wide = LayoutOfFrame(FrameOf(32767, 40, {{4, 4}, {1, 1}, {1, 1}}));
  ASSERT_TRUE(AllocateBandBuffers(bands, wide, 3));  // 32768 x 32 bytes a plane
  EXPECT_EQ(bands.plane_count, 3);
  EXPECT_EQ(bands.layout.stride, 32768);
  for (const BandPlane& band : bands.planes) {
    ASSERT_NE(band.plane, nullptr);
    // Each row pointer lies one stride after the last. Row 31 starts at byte 1015808, so the
    // offsets must be computed in more than 16 bits.
    for (int r = 0; r < 32; ++r) EXPECT_EQ(band.rows[r], band.plane + r * 32768);
    EXPECT_EQ(band.plane[0], 0);
    // This is the last byte of the plane, at offset 1048575; together with plane[0] it checks that
    // the clearing spans the whole allocation.
    EXPECT_EQ(band.rows[31][32767], 0);
  }
  ReleaseBandBuffers(bands);
  EXPECT_EQ(bands.plane_count, 0);
  for (const BandPlane& band : bands.planes) EXPECT_EQ(band.plane, nullptr);

  // The same BandBuffers is used again after its release. The first allocation filled row entries
  // 0 to 31, so the null rows[8] below also shows that no entry of the taller band survives.
  ASSERT_TRUE(AllocateBandBuffers(bands, LayoutOfFrame(FrameOf(20, 8, {{1, 1}})), 1));
  EXPECT_NE(bands.planes[0].rows[7], nullptr);
  EXPECT_EQ(bands.planes[0].rows[8], nullptr);  // entries past the band's rows stay unset
  EXPECT_EQ(bands.planes[1].plane, nullptr);
  ReleaseBandBuffers(bands);
}

TEST(BandBufferTest, AShortageGivesNoPlaneAtAll) {
  ResetPlatform();
  BandBuffers bands{};
  // Two allocations succeed before the failure, so the checks below cover the undoing of planes
  // already obtained, not just a refusal at the start.
  FailAllocationAfter(2);  // the third plane
  EXPECT_FALSE(
      AllocateBandBuffers(bands, LayoutOfFrame(FrameOf(640, 480, {{2, 2}, {1, 1}, {1, 1}})), 3));
  EXPECT_EQ(bands.plane_count, 0);
  for (const BandPlane& band : bands.planes) EXPECT_EQ(band.plane, nullptr);
  // Switches the allocation control off again, so that it cannot reach into a later test.
  ResetPlatform();
}

// ---------------------------------------------------------------------------
// The choice of store routine

TEST(StoreChoiceTest, ChoosesByTheSamplingOfTheScanEntries) {
  struct Case {
    const char* name;
    std::vector<Factors> factors;
    std::vector<int> scan_order;
    StoreRoutine colour;
    StoreRoutine grey;
  };
  const Case cases[] = {
      {"4:4:4", {{1, 1}, {1, 1}, {1, 1}}, {0, 1, 2}, StoreRgb1x1, StoreGrey},
      {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}, {0, 1, 2}, StoreRgb2x1, StoreGrey},
      {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}, {0, 1, 2}, StoreRgb2x2, StoreGrey},
      {"luma 1 x 2", {{1, 2}, {1, 1}, {1, 1}}, {0, 1, 2}, StoreRgbResampled, StoreGrey},
      {"luma 4 x 2", {{4, 2}, {1, 1}, {1, 1}}, {0, 1, 2}, StoreRgbResampled, StoreGrey},
      {"chroma 2 x 1 beside 2 x 2", {{2, 2}, {2, 1}, {1, 1}}, {0, 1, 2}, StoreRgbResampled,
       StoreGrey},
      {"luma 2 x 2 below chroma 4 x 2", {{2, 2}, {1, 1}, {4, 2}}, {0, 1, 2}, StoreRgbResampled,
       StoreGreyResampled},
      {"luma below the maximum", {{1, 1}, {2, 2}, {1, 1}}, {0, 1, 2}, StoreRgbResampled,
       StoreGreyResampled},
      // The entries decide, in scan order: a 1 x 1 component first does not
      // fill a 2 x 2 MCU.
      {"4:2:0 in the scan order Cb, Y, Cr", {{2, 2}, {1, 1}, {1, 1}}, {1, 0, 2},
       StoreRgbResampled, StoreGreyResampled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame frame = FrameOf(64, 64, c.factors);
    // The choice needs both values: the entries give the factors in scan order, the layout gives
    // the frame's maxima. In the table the grey routine is StoreGrey exactly where the first entry
    // reaches both maxima; the colour routines for fixed ratios also need the other two entries to
    // be 1 x 1.
    const EntryFactors entries = FactorsOfScanEntries(frame, ScanOf(frame, c.scan_order));
    const McuLayout layout = LayoutOfFrame(frame);
    EXPECT_EQ(ChooseColorStore(entries, layout), c.colour);
    EXPECT_EQ(ChooseGreyStore(entries, layout), c.grey);
  }
}

TEST(StoreChoiceTest, FactorsOfScanEntriesFollowTheScanOrder) {
  // The three factor pairs all differ, so a wrong order or an exchange of h and v shows up in the
  // checks.
  const Frame frame = FrameOf(64, 64, {{2, 1}, {1, 2}, {3, 1}});
  const EntryFactors entries = FactorsOfScanEntries(frame, ScanOf(frame, {2, 0, 1}));
  EXPECT_EQ(entries.h[0], 3);
  EXPECT_EQ(entries.v[0], 1);
  EXPECT_EQ(entries.h[1], 2);
  EXPECT_EQ(entries.v[1], 1);
  EXPECT_EQ(entries.h[2], 1);
  EXPECT_EQ(entries.v[2], 2);
}

TEST(ScanDecoderTest, OneComponentFrameDecodesOneBlockPerMcu) {
  Frame frame = FrameOf(100, 60, {{2, 2}});
  // The frame's factors and maxima are rewritten in place, so this must come before LayoutOfFrame:
  // the band then has 8 rows, where the declared 2 x 2 would give 16.
  DecodeOneBlockPerMcu(frame);
  EXPECT_EQ(frame.components[0].h, 1);
  EXPECT_EQ(frame.components[0].v, 1);
  EXPECT_EQ(frame.max_h, 1);
  EXPECT_EQ(frame.max_v, 1);
  EXPECT_EQ(LayoutOfFrame(frame).rows, 8);
}

// ---------------------------------------------------------------------------
// Independent yardstick: the planes of cjpeg-made files against djpeg.

struct YardstickResult {
  Image picture;
  // Kept so that the tests can check which routine was chosen; it stays null when the scan cannot
  // be prepared.
  StoreRoutine store = nullptr;
};

// Decodes `jpeg` band by band with DecodeMcu and the store routine chosen
// for its sampling, each band copied into the picture as a renderer would
// receive it.
YardstickResult DecodeThroughBands(const std::string& jpeg) {
  ResetPlatform();
  TempDir folder;
  const std::string path = folder.File("input.jpg");
  WriteFileBytes(path, jpeg);
  auto records = std::make_unique<ScanRecords>();
  auto decoder = std::make_unique<ScanDecoder>();
  OpenAsInput(records->input.buffer, path);
  YardstickResult result{};
  ScanGeometry geometry;
  EXPECT_TRUE(PrepareFirstScan(*records, *decoder, &geometry));
  // A function that returns a value cannot use ASSERT_TRUE, so the failure is looked up here.
  // HasFailure covers the whole running test: a failed check in an earlier sample also makes later
  // samples return here without decoding.
  if (testing::Test::HasFailure()) return result;
  const Frame& frame = records->frame;
  const bool colour = frame.component_count == 3;
  const int planes = colour ? 3 : 1;
  const McuLayout& layout = geometry.layout;
  const EntryFactors entries = FactorsOfScanEntries(frame, records->scan);
  result.store = colour ? ChooseColorStore(entries, layout) : ChooseGreyStore(entries, layout);
  Image& picture = result.picture;
  picture = Image{frame.width, frame.height, planes, {}};
  picture.samples.assign(static_cast<std::size_t>(picture.width) * picture.height * planes, 0);
  BandBuffers bands{};
  EXPECT_TRUE(AllocateBandBuffers(bands, layout, planes));
  // Each pass decodes one band of MCUs. A picture 117 rows high in bands of 16 takes 8 passes, the
  // last at y0 = 112. A fault is looked at only between bands, so the band in which it occurs is
  // still finished and copied.
  for (int32_t y0 = 0; y0 < layout.height && !records->input.buffer.fault; y0 += layout.rows) {
    // x is the left column of the MCU. Width 203 with 16-column MCUs gives 13 of them, the last at
    // 192 and reaching to column 207; it must be decoded in full because the next row's data
    // follows it in the scan.
    for (int32_t x = 0; x < layout.width; x += layout.mcu_width) {
      DecodeMcu(*decoder);
      result.store(decoder->blocks, bands, x);
    }
    // Copies only what lies inside the picture: at y0 = 112 of 117 rows just rows 0 to 4, and of
    // 208 decoded columns the first 203. This has to happen before the next pass, which stores
    // into the same planes.
    for (int32_t r = 0; r < layout.rows && y0 + r < layout.height; ++r) {
      for (int32_t x = 0; x < layout.width; ++x) {
        for (int p = 0; p < planes; ++p) {
          // The separate planes become interleaved samples. At width 203 with 3 planes, row 16,
          // column 5, plane 1 goes to (16 * 203 + 5) * 3 + 1 = 9760.
          picture.samples[((y0 + r) * picture.width + x) * planes + p] = bands.planes[p].rows[r][x];
        }
      }
    }
  }
  EXPECT_FALSE(records->input.buffer.fault);
  ReleaseBandBuffers(bands);
  ResetPlatform();
  return result;
}

TEST(ScanYardstickTest, ColourPlanesMatchDjpeg) {
  struct Case {
    const char* sample;
    StoreRoutine store;
  };
  const Case cases[] = {
      {"2x2", StoreRgb2x2},
      {"2x1", StoreRgb2x1},
      {"1x1", StoreRgb1x1},
      {"1x2", StoreRgbResampled},
  };
  // Neither 203 nor 117 is a multiple of 8, so every sampling has partly filled MCUs at the right
  // and bottom edges.
  const Image source = SyntheticPhoto(203, 117, 3, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string jpeg = Cjpeg(source, {"-quality", "90", "-sample", std::string(c.sample) + ",1x1,1x1"});
    // With -nosmooth djpeg repeats subsampled chroma instead of interpolating it, which keeps its
    // smoothing filter out of the comparison.
    const Image reference = Djpeg(jpeg, {"-dct", "int", "-nosmooth"});
    const YardstickResult result = DecodeThroughBands(jpeg);
    EXPECT_EQ(result.store, c.store);
    ASSERT_EQ(result.picture.width, reference.width);
    ASSERT_EQ(result.picture.height, reference.height);
    for (int channel = 0; channel < 3; ++channel) {
      const double psnr = Psnr(result.picture, reference, channel);
      std::printf("yardstick %s channel %d: %.2f dB\n", c.sample, channel, psnr);
      // The limit allows for differences in rounding. With a peak of 255, 38 dB is a root mean
      // square error of about 3.2 levels.
      EXPECT_GE(psnr, 38.0) << "channel " << channel;
    }
  }
}

TEST(ScanYardstickTest, GreyFramesDecodeOneBlockPerMcuWhateverTheirFactors) {
  // cjpeg writes the declared factors of a one-component frame; its scan is
  // coded block by block all the same.
  const Image source = SyntheticPhoto(150, 91, 1, 3);
  for (const char* sample : {"1x1", "2x2"}) {
    SCOPED_TRACE(sample);
    const std::string jpeg = Cjpeg(source, {"-quality", "90", "-grayscale", "-sample", sample});
    const Image reference = Djpeg(jpeg, {"-dct", "int", "-grayscale"});
    const YardstickResult result = DecodeThroughBands(jpeg);
    // This holds for 2x2 even if the factors were left as declared, since a lone component always
    // reaches its own maxima. It is the PSNR below that shows the block order: taking four blocks
    // per MCU would put blocks coded row by row in the wrong places.
    EXPECT_EQ(result.store, StoreGrey);
    ASSERT_EQ(result.picture.width, reference.width);
    const double psnr = Psnr(result.picture, reference);
    std::printf("yardstick grey %s: %.2f dB\n", sample, psnr);
    EXPECT_GE(psnr, 38.0);
  }
}

}  // namespace
