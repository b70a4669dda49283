// The band loop on its own: which MCUs it visits and in what order, the
// widest and tallest frame, where Ctrl-C is taken, and how an input fault
// and a display fault end it. The decoder, the store and the renderer are
// recorders; the decoder's input is a read buffer of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "decode/mcu_layout.h"
#include "decode/scan_decoder.h"
#include "driver/band_loop.h"
#include "harness.h"
#include "messages.h"
#include "platform/os/interrupt.h"
#include "platform_control.h"
#include "stream/frame.h"
#include "stream/jpeg_input.h"

namespace {

struct Factors {
  int16_t h;
  int16_t v;
};

// The layout of a frame of this size whose components have these factors.
McuLayout LayoutOf(int16_t width, int16_t height, std::initializer_list<Factors> factors) {
  Frame frame{};
  frame.width = width;
  frame.height = height;
  frame.component_count = static_cast<int16_t>(factors.size());
  int c = 0;
  for (const Factors& f : factors) {
    frame.components[c] = ComponentSpec{static_cast<int16_t>(c + 1), f.h, f.v, 0};
    frame.max_h = std::max(frame.max_h, f.h);
    frame.max_v = std::max(frame.max_v, f.v);
    ++c;
  }
  return LayoutOfFrame(frame);
}

// What the loop did, and what the recorders are to do on the way. The MCU
// decoder is a plain function, so the record is the file's.
struct LoopRecord {
  int64_t decodes = 0;
  std::vector<int32_t> stored_x;  // of the first band
  int64_t stores = 0;
  int32_t last_x = -1;
  std::vector<int32_t> rendered_y0;

  int64_t input_fault_at_decode = -1;  // the decoder records an input fault (1 = the first)
  int64_t interrupt_at_decode = -1;    // Ctrl-C while that MCU is decoded
  int32_t interrupt_at_y0 = -1;        // Ctrl-C while that band is rendered
  int32_t display_fault_at_y0 = -1;    // that band's render ends in a BIOS fault
  // A loop that runs on (a wrapped column or row) is ended with a fault once
  // it passes these.
  int64_t decode_limit = INT64_MAX;
  std::size_t band_limit = SIZE_MAX;
};

LoopRecord record;

const Fault kInputFault = RunFault(fault_text::kMarkerInData, 0xD9);
const Fault kDisplayFault = RunFault(fault_text::kDrawPixelError, 2, 3, 4);

void RecordingDecode(ScanDecoder& decoder) {
  ++record.decodes;
  if (record.decodes == record.input_fault_at_decode) decoder.input->fault = kInputFault;
  if (record.decodes == record.interrupt_at_decode) RaiseInterrupt();
  if (record.decodes > record.decode_limit) decoder.input->fault = kInputFault;
}

// Runs the loop over `layout` with the recorders, the record started afresh
// with `setup`.
Status RunRecordingLoop(const McuLayout& layout, const LoopRecord& setup = LoopRecord{}) {
  record = setup;
  ReadBuffer input{};
  ScanDecoder decoder{};
  decoder.input = &input;
  return RunBandLoop(
      decoder, RecordingDecode, layout,
      [](int32_t x) {
        if (record.rendered_y0.empty()) record.stored_x.push_back(x);
        ++record.stores;
        record.last_x = x;
      },
      [](int32_t y0) -> Status {
        record.rendered_y0.push_back(y0);
        if (y0 == record.interrupt_at_y0) RaiseInterrupt();
        if (y0 == record.display_fault_at_y0) return kDisplayFault;
        if (record.rendered_y0.size() > record.band_limit) return kDisplayFault;
        return std::nullopt;
      });
}

void ExpectSameFault(const Status& actual, const Fault& expected) {
  ASSERT_TRUE(actual.has_value());
  EXPECT_EQ(actual->text, expected.text);
  EXPECT_EQ(actual->code, expected.code);
  EXPECT_EQ(actual->printer, expected.printer);
  EXPECT_EQ(actual->values[0], expected.values[0]);
  EXPECT_EQ(actual->values[1], expected.values[1]);
  EXPECT_EQ(actual->values[2], expected.values[2]);
  EXPECT_EQ(actual->restores_text_screen, expected.restores_text_screen);
}

TEST(BandLoopTest, VisitsEveryMcuOfEveryBandWhole) {
  struct Case {
    const char* name;
    int16_t width;
    int16_t height;
    Factors luma;
    std::vector<int32_t> stored_x;
    std::vector<int32_t> rendered_y0;
    int64_t mcus;
  };
  const Case cases[] = {
      // Two MCU columns (the second reaching to column 31) and three bands
      // (the last reaching to row 47).
      {"17 x 33 at 4:2:0", 17, 33, {2, 2}, {0, 16}, {0, 16, 32}, 6},
      {"32 x 32 at 4:2:0: no MCU past the edge", 32, 32, {2, 2}, {0, 16}, {0, 16}, 4},
      {"one pixel at 4 x 4", 1, 1, {4, 4}, {0}, {0}, 1},
      {"9 x 8 at 1 x 1", 9, 8, {1, 1}, {0, 8}, {0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status fault = RunRecordingLoop(LayoutOf(c.width, c.height, {c.luma, {1, 1}, {1, 1}}));
    EXPECT_FALSE(fault.has_value());
    EXPECT_EQ(record.stored_x, c.stored_x);
    EXPECT_EQ(record.rendered_y0, c.rendered_y0);
    EXPECT_EQ(record.decodes, c.mcus);
    EXPECT_EQ(record.stores, c.mcus);
  }
}

TEST(BandLoopTest, LargestFrameNeitherWrapsNorRunsOn) {
  LoopRecord setup;
  setup.decode_limit = 1024 * 1024;
  setup.band_limit = 1024;
  const Status fault =
      RunRecordingLoop(LayoutOf(32767, 32767, {{4, 4}, {1, 1}, {1, 1}}), setup);
  EXPECT_FALSE(fault.has_value());
  EXPECT_EQ(record.decodes, 1024 * 1024);
  EXPECT_EQ(record.stores, 1024 * 1024);
  EXPECT_EQ(record.last_x, 32736);
  ASSERT_EQ(record.rendered_y0.size(), 1024u);
  EXPECT_EQ(record.rendered_y0.back(), 32736);
}

TEST(BandLoopTest, PollsTheKeyboardBeforeEachBand) {
  // 40 x 40 at 1 x 1: five bands of five MCUs. A Ctrl-C is acted on at the
  // poll that opens the next band, before any of its MCUs is decoded: the
  // loop ends with the break (exit code 0, text screen restored, nothing
  // printed). One raised in the last band is left pending for the next poll
  // after the loop.
  struct Case {
    const char* name;
    bool pending_at_start;
    int64_t interrupt_at_decode;
    int32_t interrupt_at_y0;
    int64_t decodes;
    std::vector<int32_t> rendered_y0;
    bool broken;
  };
  const Case cases[] = {
      {"pressed during band 0", false, -1, 0, 5, {0}, true},
      {"pending when the loop starts", true, -1, -1, 0, {}, true},
      {"pressed during an MCU of band 1", false, 7, -1, 10, {0, 8}, true},
      {"pressed during the last band", false, -1, 32, 25, {0, 8, 16, 24, 32}, false},
  };
  const McuLayout layout = LayoutOf(40, 40, {{1, 1}, {1, 1}, {1, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRecord setup;
    setup.interrupt_at_decode = c.interrupt_at_decode;
    setup.interrupt_at_y0 = c.interrupt_at_y0;
    bool pending_after = false;
    ViewerRun run = RunStage([&] {
      EnableBreakRequests();
      if (c.pending_at_start) RaiseInterrupt();
      Status fault = RunRecordingLoop(layout, setup);
      pending_after = BreakPending();
      return fault;
    });
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(record.decodes, c.decodes);
    EXPECT_EQ(record.stores, c.decodes);
    EXPECT_EQ(record.rendered_y0, c.rendered_y0);
    if (c.broken) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_TRUE(run.restores_text_screen);
      EXPECT_FALSE(pending_after);  // taken by the loop
    } else {
      EXPECT_EQ(run.exit_code, -1);
      EXPECT_TRUE(pending_after);
    }
  }
  ResetPlatform();
}

TEST(BandLoopTest, InputFaultEndsTheLoopAfterItsMcu) {
  // The MCU that met the fault is not stored, nor its band rendered.
  struct Case {
    int64_t fault_at_decode;
    int64_t stores;
    std::vector<int32_t> rendered_y0;
  };
  const Case cases[] = {
      {1, 0, {}},
      {3, 2, {}},
      {12, 11, {0, 8}},
      {25, 24, {0, 8, 16, 24}},
  };
  const McuLayout layout = LayoutOf(40, 40, {{1, 1}, {1, 1}, {1, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault_at_decode);
    LoopRecord setup;
    setup.input_fault_at_decode = c.fault_at_decode;
    const Status fault = RunRecordingLoop(layout, setup);
    ExpectSameFault(fault, kInputFault);
    EXPECT_EQ(record.decodes, c.fault_at_decode);
    EXPECT_EQ(record.stores, c.stores);
    EXPECT_EQ(record.rendered_y0, c.rendered_y0);
  }
}

TEST(BandLoopTest, DisplayFaultEndsTheLoopBeforeTheNextBand) {
  struct Case {
    int32_t fault_at_y0;
    int64_t decodes;
    std::vector<int32_t> rendered_y0;
  };
  const Case cases[] = {
      {0, 5, {0}},
      {8, 10, {0, 8}},
      {32, 25, {0, 8, 16, 24, 32}},
  };
  const McuLayout layout = LayoutOf(40, 40, {{1, 1}, {1, 1}, {1, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault_at_y0);
    LoopRecord setup;
    setup.display_fault_at_y0 = c.fault_at_y0;
    const Status fault = RunRecordingLoop(layout, setup);
    ExpectSameFault(fault, kDisplayFault);
    EXPECT_EQ(record.decodes, c.decodes);
    EXPECT_EQ(record.stores, c.decodes);
    EXPECT_EQ(record.rendered_y0, c.rendered_y0);
  }
}

}  // namespace
