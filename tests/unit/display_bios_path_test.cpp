// The path from palette indices to the emulated screen: the plane packers
// against the one-pixel-at-a-time packing, and the calls the viewer makes by
// the thousand (INT 92h AH=86h pixel groups, AH=87h line copies), which the
// BIOS takes a short way when it can, against the same calls made through
// SoftwareInterruptInGeneral, which takes every call the general way. Both
// ways must leave the same pixels, return the same registers and tell the
// presenter the same lines; a fault the test control injects ends the same
// call either way.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/fmr_display.h"
#include "display/pixel_group.h"
#include "display/render_kernels.h"
#include "display_render_support.h"
#include "harness.h"
#include "messages.h"
#include "platform/machine/bios.h"
#include "platform/machine/emulated_screen.h"
#include "vector_targets.h"
#include "platform_control.h"

namespace {

using namespace pixel_group_detail;

// Every byte value in each position (the bits above bit 3 play no part),
// then random groups, through the vector packer on every Highway target
// against the reference.
TEST(PlanePacking, TheVectorPackerGivesTheReferencePackingOfEveryGroup) {
  std::mt19937 random(86);
  std::vector<uint8_t> groups;
  for (int position = 0; position < 8; ++position) {
    for (int value = 0; value < 256; ++value) {
      uint8_t group[8];
      for (uint8_t& index : group) index = static_cast<uint8_t>(random());
      group[position] = static_cast<uint8_t>(value);
      groups.insert(groups.end(), group, group + 8);
    }
  }
  for (int n = 0; n < 50000; ++n) {
    for (int i = 0; i < 8; ++i) {
      groups.push_back(static_cast<uint8_t>(random() & (n % 2 ? 15 : 255)));
    }
  }
  const int32_t count = static_cast<int32_t>(groups.size() / 8);
  std::vector<uint32_t> reference(static_cast<std::size_t>(count));
  PackGroupsReference(groups.data(), count, reference.data());
  for (int32_t g = 0; g < count; ++g) ASSERT_EQ(reference[g], PackEight(&groups[8 * g])) << g;
  ForEachVectorTarget([&] {
    std::vector<uint32_t> vector(static_cast<std::size_t>(count));
    RenderKernelsInForce().pack_groups(groups.data(), count, vector.data());
    for (int32_t g = 0; g < count; ++g) {
      ASSERT_EQ(vector[g], reference[g]) << "group " << g << ": " << int{groups[8 * g]} << ",... "
                                         << int{groups[8 * g + 7]};
    }
  });
  // The packing is AddPixel's: bit k of pixel i in bit 7 - i of byte k.
  const uint8_t indices[8] = {8, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(PackEight(indices), 0x800F3355u);
}

struct Told {
  int first;
  int count;
  bool operator==(const Told&) const = default;
};

class RecordingObserver : public ScreenObserver {
 public:
  void PixelsChanged(int first_line, int line_count) override {
    told.push_back({first_line, line_count});
  }
  void RegistersChanged() override {}
  void ConsoleModeChanged(uint8_t) override {}
  std::vector<Told> told;
};

struct Outcome {
  std::vector<uint8_t> pixels;
  std::vector<Told> told;         // what the presenter was told while drawing
  std::vector<Registers> returned;  // registers of the direct calls
  bool changed = false;
};

// How the drawing reaches the BIOS: the display services (the short ways
// where they apply) or every call made by hand through the general way.
enum class Way { kServices, kGeneral };

using Drawing = std::function<void(Display&, Way, std::vector<Registers>&)>;

void CallBios(Display& display, Way way, const Registers& in, Registers& out) {
  if (way == Way::kServices) {
    SoftwareInterrupt(fmr_bios::kGraphicsInterrupt, in, out, &display.bios, sizeof display.bios);
  } else {
    SoftwareInterruptInGeneral(fmr_bios::kGraphicsInterrupt, in, out, &display.bios,
                               sizeof display.bios);
  }
}

// The call of DrawPixelGroup, made by hand the way given.
Registers CallForGroup(Display& display, Way way, int x, int y, const uint8_t p[4]) {
  uint8_t* block = display.bios.pixel_block.bytes;
  fmr_bios::PutSignedWord(block, fmr_bios::kPixelLeft, static_cast<int16_t>(x));
  fmr_bios::PutSignedWord(block, fmr_bios::kPixelTop, static_cast<int16_t>(y));
  fmr_bios::PutSignedWord(block, fmr_bios::kPixelRight, static_cast<int16_t>(x + 7));
  fmr_bios::PutSignedWord(block, fmr_bios::kPixelBottom, static_cast<int16_t>(y));
  std::memcpy(display.bios.pixel_planes, p, 4);
  Registers out{};
  CallBios(display, way, {0x8603, 0, 0, 0, 0, offsetof(BiosDataSegment, pixel_block)}, out);
  return out;
}

// One line copy of a scroll, made by hand the way given: line i to i - n.
Registers CallForLineCopy(Display& display, Way way, int i, int n) {
  uint8_t* copy = display.bios.line_copy_block.bytes;
  fmr_bios::PutSignedWord(copy, fmr_bios::kCopyTop, static_cast<int16_t>(i));
  fmr_bios::PutSignedWord(copy, fmr_bios::kCopyBottom, static_cast<int16_t>(i));
  fmr_bios::PutSignedWord(copy, fmr_bios::kCopyTargetTop, static_cast<int16_t>(i - n));
  Registers out{};
  CallBios(display, way, {0x8703, 0, 0, 0, 0, offsetof(BiosDataSegment, line_copy_block)}, out);
  return out;
}

// DrawPixelGroup, or its call made by hand the general way.
void DrawGroup(Display& display, Way way, int x, int y, const uint8_t p[4]) {
  if (way == Way::kServices) {
    DrawPixelGroup(display, static_cast<int16_t>(x), static_cast<int16_t>(y), p[0], p[1], p[2],
                   p[3]);
    return;
  }
  const Registers out = CallForGroup(display, way, x, y, p);
  if (out.ah() != 0) display.fault = RunFault(fault_text::kDrawPixelError, int{out.ah()}, 0, 0);
}

// ScrollScreenUp, or its calls made by hand the general way.
void Scroll(Display& display, Way way, int n) {
  const int h = display.screen_height;
  if (way == Way::kServices || h < 750) {
    ScrollScreenUp(display, static_cast<int16_t>(n));
    return;
  }
  for (int i = n; i < h && !display.fault; ++i) {
    const Registers out = CallForLineCopy(display, way, i, n);
    if (out.ah() != 0) {
      display.fault = RunFault(fault_text::kLineCopyError, int{out.ah()},
                               int{static_cast<int16_t>(out.dx)}, int{static_cast<int16_t>(out.cx)});
    }
  }
}

// `draw` on a fresh display of `screen_size` whose pixels hold a pattern,
// the way given.
Outcome Draw(const char* screen_size, Way way, const Drawing& draw) {
  TempDir folder;
  ScopedEnv file("MIRUKA_SCREEN", folder.File("screen.png"));
  ScopedEnv size("MIRUKA_SCREEN_SIZE", screen_size);
  ResetPlatform();
  Display display;
  DetectScreenSize(display);
  InitDisplay(display, true);
  EmulatedScreen& screen = TheScreen();
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
    screen.pixels[i] = static_cast<uint8_t>((i * 7 + i / 1120) % 16);
  }
  RecordingObserver observer;
  AttachScreenObserver(&observer);
  observer.told.clear();
  screen.changed = false;
  Outcome outcome;
  draw(display, way, outcome.returned);
  TellScreenChanges();
  AttachScreenObserver(nullptr);
  outcome.pixels = TheScreen().pixels;
  outcome.told = observer.told;
  outcome.changed = TheScreen().changed;
  EXPECT_FALSE(display.fault);
  ResetPlatform();
  return outcome;
}

void ExpectBothWaysAlike(const char* what, const Drawing& draw) {
  for (const char* screen_size : {"", "640x400"}) {
    const Outcome short_way = Draw(screen_size, Way::kServices, draw);
    const Outcome general = Draw(screen_size, Way::kGeneral, draw);
    const std::string where = std::string(what) + " " + (screen_size[0] ? screen_size : "1120x750");
    EXPECT_TRUE(short_way.pixels == general.pixels) << where;
    EXPECT_TRUE(short_way.told == general.told) << where;
    EXPECT_EQ(short_way.changed, general.changed) << where;
    ASSERT_EQ(short_way.returned.size(), general.returned.size()) << where;
    for (std::size_t i = 0; i < general.returned.size(); ++i) {
      const Registers& a = short_way.returned[i];
      const Registers& b = general.returned[i];
      EXPECT_TRUE(a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si &&
                  a.di == b.di)
          << where << " call " << i;
    }
  }
}

// Runs of groups along random lines, from left of the screen to right of it
// and on the lines just outside it, each checked against the groups drawn
// one pixel at a time into a copy of the screen.
TEST(BiosShortWay, PixelGroupsLeaveWhatTheGeneralWayAndThePlainDecodingLeave) {
  ExpectBothWaysAlike("groups", [](Display& display, Way way, std::vector<Registers>&) {
    const int w = display.screen_width;
    const int h = display.screen_height;
    std::vector<uint8_t> expected = TheScreen().pixels;
    std::mt19937 random(1120);
    for (int run = 0; run < 400; ++run) {
      const int y = static_cast<int>(random() % static_cast<unsigned>(h + 4)) - 2;
      int x = static_cast<int>(random() % static_cast<unsigned>(w + 24)) - 12;
      if (run % 4 == 0) x = w - 8 - static_cast<int>(random() % 3);  // up to the right edge
      for (int g = 0; g < 6; ++g, x += 8) {
        const uint8_t p[4] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        DrawGroup(display, way, x, y, p);
        for (int i = 0; i < 8; ++i) {
          if (x + i < 0 || x + i >= w || y < 0 || y >= h) continue;
          uint8_t index = 0;
          for (int k = 0; k < 4; ++k) index |= ((p[k] >> (7 - i)) & 1) << k;
          expected[static_cast<std::size_t>(y) * w + x + i] = index;
        }
      }
    }
    EXPECT_TRUE(TheScreen().pixels == expected);
  });
}

// Lines of indices placed across both edges, shorter and longer than a
// group, on the first and last lines and just outside them, each checked
// against where DrawIndexLine puts its pixels: pixel left + q shows index q,
// and the pixels after the last index entry 0 up to the end of its group;
// a group starting left of the screen is not drawn, and the one reaching
// past the right edge is drawn at the last eight columns when a group came
// before it on the line.
// Every drawn line is told once, in one range, at the end.
TEST(BiosShortWay, IndexLinesAtTheScreenEdgesLeaveWhatThePlainDecodingLeaves) {
  for (const char* screen_size : {"", "640x400"}) {
    const Outcome outcome = Draw(screen_size, Way::kServices, [](Display& display, Way,
                                                                 std::vector<Registers>&) {
    const int w = display.screen_width;
    const int h = display.screen_height;
    std::vector<uint8_t> expected = TheScreen().pixels;
    std::mt19937 random(750);
    std::vector<uint8_t> indices(static_cast<std::size_t>(w) + 16);
    for (int left : {-13, -8, -1, 0, 5, w - 21, w - 8, w - 5, w - 1, w}) {
      for (int count : {1, 7, 8, 9, 23, w - 3}) {
        for (int y : {-1, 0, 7, h - 1, h}) {
          for (uint8_t& index : indices) index = static_cast<uint8_t>(random() & 15);
          DrawIndexLine(display, left, y, indices.data(), count);
          if (y < 0 || y >= h) continue;
          auto shown = [&](int x) {
            const int q = x - left;
            expected[static_cast<std::size_t>(y) * w + x] = q < count ? indices[q] : 0;
          };
          for (int g = 0; g < (count + 7) / 8; ++g) {
            const int x = left + 8 * g;
            if (x < 0) continue;
            if (x + 8 <= w) {
              for (int p = x; p < x + 8; ++p) shown(p);
            } else if (x < w && g > 0) {
              for (int p = w - 8; p < w; ++p) shown(p);
            }
          }
        }
      }
    }
    EXPECT_TRUE(TheScreen().pixels == expected);
    });
    const int h = screen_size[0] != '\0' ? 400 : 750;
    EXPECT_TRUE((outcome.told == std::vector<Told>{{0, h}})) << screen_size;
    EXPECT_TRUE(outcome.changed);
  }
}

// ScrollScreenUp on both sizes (one AH=7Bh call on 640 x 400, one AH=87h
// call per line on 1120 x 750), between lines of pixel groups, and the
// registers each way returns from direct calls with every register set.
TEST(BiosShortWay, ScrollsAndDirectCallsLeaveWhatTheGeneralWayLeaves) {
  ExpectBothWaysAlike("scrolls", [](Display& display, Way way, std::vector<Registers>& returned) {
    const int w = display.screen_width;
    const int h = display.screen_height;
    const uint8_t fives[4] = {0xFF, 0x00, 0xFF, 0x00};  // every pixel index 5
    for (int n : {1, 16, 37, h - 1, h, 0}) {
      for (int x = 0; x + 8 <= w; x += 8) DrawGroup(display, way, x, h - 1, fives);
      Scroll(display, way, n);
      for (int x = 3; x < 43; x += 8) DrawGroup(display, way, x, h - 2, fives);
    }
    // A group and a line copy by hand: the registers not used come back.
    uint8_t* pixel = display.bios.pixel_block.bytes;
    fmr_bios::PutSignedWord(pixel, fmr_bios::kPixelLeft, 64);
    fmr_bios::PutSignedWord(pixel, fmr_bios::kPixelRight, 71);
    fmr_bios::PutSignedWord(pixel, fmr_bios::kPixelTop, 2);
    fmr_bios::PutSignedWord(pixel, fmr_bios::kPixelBottom, 2);
    uint8_t* copy = display.bios.line_copy_block.bytes;
    fmr_bios::PutSignedWord(copy, fmr_bios::kCopyTop, 9);
    fmr_bios::PutSignedWord(copy, fmr_bios::kCopyBottom, 9);
    fmr_bios::PutSignedWord(copy, fmr_bios::kCopyTargetTop, 2);
    const Registers calls[] = {
        {0x8603, 0x1234, 0x5678, 0x9ABC, 0xDEF0, offsetof(BiosDataSegment, pixel_block)},
        {0x8603, 0x1234, 0x5678, 0x9ABC, 0xDEF0, offsetof(BiosDataSegment, pixel_block)},
        {0x8703, 0xFFFF, 0x0001, 0x8000, 0x7FFF, offsetof(BiosDataSegment, line_copy_block)},
        {0x8703, 0xFFFF, 0x0001, 0x8000, 0x7FFF, 60000},  // the block outside the segment
        {0x8603, 0, 0, 0, 0, 50},                          // the block's end outside it
    };
    for (const Registers& in : calls) {
      Registers out{};
      CallBios(display, way, in, out);
      returned.push_back(out);
    }
    EXPECT_EQ(returned[0].ax, 0x0003);
    EXPECT_EQ(returned[2].ax, 0x0003);
    EXPECT_EQ(returned[3].ax, 0x0203);
    EXPECT_EQ(returned[4].ax, 0x0203);
  });
}

// A fault armed in the middle of a line of groups and in the middle of a
// scroll's copies, where the short ways would take the call: the call fails
// with the armed registers and does nothing, and the calls after it go on
// as the general way has them.
TEST(BiosShortWay, AnInjectedFaultEndsTheSameCallEitherWay) {
  ExpectBothWaysAlike("faults", [](Display& display, Way way, std::vector<Registers>& returned) {
    const uint8_t planes[4] = {0x12, 0x34, 0x56, 0x78};
    for (int x = 0; x < 64; x += 8) {
      if (x == 24) FailNextBiosCall(fmr_bios::kGraphicsInterrupt, fmr_bios::kDrawPixels, 7, 11, 22);
      returned.push_back(CallForGroup(display, way, x, 5, planes));
    }
    const int h = display.screen_height;
    for (int i = 3; i < h; ++i) {
      if (i == 9) FailNextBiosCall(fmr_bios::kGraphicsInterrupt, fmr_bios::kCopyLines, 9, 33, 44);
      returned.push_back(CallForLineCopy(display, way, i, 3));
    }
    EXPECT_EQ(returned[3].ax, 0x0703);
    EXPECT_EQ(returned[3].dx, 11);
    EXPECT_EQ(returned[3].cx, 22);
    EXPECT_EQ(returned[8 + 6].ax, 0x0903);
    EXPECT_EQ(returned[8 + 6].dx, 33);
  });
}

// A fault armed at each place in a scroll's line copies (the first, the
// second, the third, one in the middle, the last but one, the last) on the
// 1120 x 750 display: the scroll ends at that call, with the screen as the
// copies before it leave it made one line at a time, that call's line in
// the block and its registers in the fault; the general way ends alike.
TEST(BiosShortWay, AFaultInAScrollLeavesTheScreenAsTheCopiesBeforeItLeaveIt) {
  for (int n : {1, 16}) {
    const int calls = 750 - n;
    for (int k : {0, 1, 2, calls / 2, calls - 2, calls - 1}) {
      const std::string what = "scroll by " + std::to_string(n) + " failing copy " +
                               std::to_string(k);
      ExpectBothWaysAlike(what.c_str(), [&](Display& display, Way way,
                                            std::vector<Registers>& returned) {
        const int w = display.screen_width;
        const int h = display.screen_height;
        if (h < 750) return;
        std::vector<uint8_t> expected = TheScreen().pixels;
        for (int i = n; i < n + k; ++i) {
          std::memmove(&expected[static_cast<std::size_t>(i - n) * w],
                       &expected[static_cast<std::size_t>(i) * w], static_cast<std::size_t>(w));
        }
        FailBiosCallAfter(fmr_bios::kGraphicsInterrupt, fmr_bios::kCopyLines, k, 9, 33, 44);
        Scroll(display, way, n);
        EXPECT_TRUE(TheScreen().pixels == expected) << what;
        EXPECT_EQ(fmr_bios::GetSignedWord(display.bios.line_copy_block.bytes, fmr_bios::kCopyTop),
                  n + k)
            << what;
        ASSERT_TRUE(display.fault) << what;
        const int* values = display.fault->values;
        returned.push_back({static_cast<uint16_t>(values[0] << 8), 0,
                            static_cast<uint16_t>(values[2]), static_cast<uint16_t>(values[1]), 0,
                            0});
        EXPECT_EQ(values[0], 9) << what;
        EXPECT_EQ(values[1], 33) << what;
        display.fault.reset();
        // The next scroll goes on from the screen the failed one left.
        Scroll(display, way, 37);
      });
    }
  }
}

}  // namespace
