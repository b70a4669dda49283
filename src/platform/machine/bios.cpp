// The emulated FM-R BIOS: decodes the registers and the parameter blocks in
// the caller's data segment and carries the functions out on the emulated
// screen. Every block is bounds-checked against the data segment before it
// is read; a block that does not lie inside it ends the call with
// AH = kBadParameterBlock and nothing done. Otherwise the BIOS never fails,
// except when a test has armed the fault control (FailNextBiosCall).
//
// Functions (anything else returns AH = 0 and does nothing):
//   INT 91h AH=01h  console mode AL; mode 0 gives the console back
//   INT 92h AH=80h  initialise and clear      AH=81h initialise, keep content
//           AH=83h  palette (DI: PaletteBlock) AH=84h clear
//           AH=86h AL=3  pixels from planes (DI: PixelBlock)
//           AH=7Bh  scroll up CX lines          AH=87h AL=3 line copy (DI: LineCopyBlock)
//           AH=F8h  AL = display setting       AH=F9h display setting = AL
//   INT AFh AH=05h  system query into the 16 bytes at DI
#include "platform/machine/bios.h"

#include <algorithm>
#include <cstring>

#include "common/screen_size.h"
#include "platform/machine/bios_inline.h"
#include "platform/machine/emulated_screen.h"
#include "platform/os/platform_hooks.h"

namespace {

using namespace fmr_bios;
using bios_detail::DataSegment;

void Console(Registers& regs) {
  if (regs.ah() == kSetConsoleMode) SetEmulatedConsoleMode(regs.al());
  regs.set_ah(kSuccess);
}

void SystemQuery(Registers& regs, const DataSegment& ds) {
  if (regs.ah() != kQuerySystem) {
    regs.set_ah(kSuccess);
    return;
  }
  if (!ds.Holds(regs.di, kQueryBufferSize)) {
    regs.set_ah(kBadParameterBlock);
    return;
  }
  uint8_t* buffer = ds.bytes + regs.di;
  std::memset(buffer, 0, kQueryBufferSize);
  buffer[kQueryDisplayTypeByte] =
      emulated_screen_detail::ScreenAsIs().height < kLargeScreen.height ? kNarrowDisplayType : kWideDisplayType;
  regs.set_ah(kSuccess);
}

// PaletteBlock: every whole entry of the byte count is carried out; the
// register keeps the high 4 bits of each level.
uint8_t SetPalette(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block + kPaletteEntriesLength, 2)) return kBadParameterBlock;
  uint16_t length = ds.Word(block + kPaletteEntriesLength);
  std::size_t entries = block + kPaletteFirstEntry;
  if (!ds.Holds(entries, length)) return kBadParameterBlock;
  for (std::size_t entry = entries; entry + kPaletteEntrySize <= entries + length;
       entry += kPaletteEntrySize) {
    const uint8_t* e = ds.bytes + entry;
    SetEmulatedRegister(ds.Word(entry + kEntryRegister), e[kEntryRed] >> 4,
                        e[kEntryGreen] >> 4, e[kEntryBlue] >> 4);
  }
  return kSuccess;
}

// PixelBlock with more than one group: every line of left to right, from
// the plane data at `data`.
uint8_t DrawPixelLines(const DataSegment& ds, uint16_t data, int left, int top, int right,
                       int bottom) {
  if (right < left || bottom < top) return kSuccess;
  std::size_t line_bytes = static_cast<std::size_t>(right - left + 8) / 8;
  std::size_t plane_bytes = line_bytes * static_cast<std::size_t>(bottom - top + 1);
  if (!ds.Holds(data, kPlaneCount * plane_bytes)) return kBadParameterBlock;

  const uint8_t* planes = ds.bytes + data;
  for (int y = top; y <= bottom; ++y) {
    std::size_t line_start = static_cast<std::size_t>(y - top) * line_bytes;
    for (std::size_t column = 0; column < line_bytes; ++column) {
      std::size_t at = line_start + column;
      uint8_t group[kPlaneCount] = {planes[at], planes[plane_bytes + at],
                                    planes[2 * plane_bytes + at], planes[3 * plane_bytes + at]};
      int x = left + static_cast<int>(column) * 8;
      DrawEmulatedPixelGroup(x, y, group, std::min(8, right - x + 1));
    }
  }
  return kSuccess;
}

// PixelBlock: the plane data holds the four planes one after the other,
// each (right - left + 8) / 8 bytes per line, line by line.
inline uint8_t DrawPixels(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block, kPixelBlockSize)) return kBadParameterBlock;
  const uint8_t* fields = ds.bytes + block;
  const uint16_t data = GetWord(fields, kPixelDataOffset);
  if (GetWord(fields, kPixelDataSegment) != kDataSegment) return kBadParameterBlock;
  const int left = GetSignedWord(fields, kPixelLeft);
  const int top = GetSignedWord(fields, kPixelTop);
  const int right = GetSignedWord(fields, kPixelRight);
  const int bottom = GetSignedWord(fields, kPixelBottom);
  if (top != bottom || static_cast<unsigned>(right - left) >= 8) [[unlikely]] {
    return DrawPixelLines(ds, data, left, top, right, bottom);
  }
  // One group of one line (one byte per plane): what the viewer draws.
  if (!ds.Holds(data, kPlaneCount)) return kBadParameterBlock;
  DrawEmulatedPixelGroup(left, top, ds.bytes + data, right - left + 1);
  return kSuccess;
}

// LineCopyBlock: moving up copies top down; moving down bottom up, so that
// an overlapping copy reads each line before it is overwritten.
uint8_t CopyLines(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block, kLineCopyBlockSize)) return kBadParameterBlock;
  int left = ds.SignedWord(block + kCopyLeft);
  int top = ds.SignedWord(block + kCopyTop);
  int right = ds.SignedWord(block + kCopyRight);
  int bottom = ds.SignedWord(block + kCopyBottom);
  int target_left = ds.SignedWord(block + kCopyTargetLeft);
  int target_top = ds.SignedWord(block + kCopyTargetTop);
  // One whole line, as a scroll copies them: the screen may hold it back.
  if (left == 0 && target_left == 0 && bottom == top &&
      CopyWholeEmulatedLine(right, top, target_top)) {
    return kSuccess;
  }
  int shift = target_top - top;
  if (shift <= 0) {
    for (int y = top; y <= bottom; ++y) {
      CopyEmulatedLineSpan(left, right, y, target_left, y + shift);
    }
  } else {
    for (int y = bottom; y >= top; --y) {
      CopyEmulatedLineSpan(left, right, y, target_left, y + shift);
    }
  }
  return kSuccess;
}

// Functions that read or change pixels or registers, before which the screen
// file is consulted.
bool TouchesScreen(uint8_t function) {
  switch (function) {
    case kScrollUp:
    case kInitializeAndClear:
    case kInitializeKeepContent:
    case kSetPalette:
    case kClearScreen:
    case kDrawPixels:
    case kCopyLines:
      return true;
    default:
      return false;
  }
}

// INT 92h: returns AX; every other register comes back as it went in.
uint16_t Graphics(const Registers& regs, const DataSegment& ds) {
  const uint8_t function = regs.ah();
  uint8_t al = regs.al();
  if (TouchesScreen(function) && !emulated_screen_detail::ScreenAsIs().content_loaded) {
    // A clear first: nothing of the old screen's pixels can show.
    if (function == kInitializeAndClear || function == kClearScreen) {
      SkipScreenContentForClear();
    } else {
      LoadScreenContentOnce();
    }
  }
  uint8_t result = kSuccess;
  switch (function) {
    case kDrawPixels:
      if (al == kPlanarForm) result = DrawPixels(ds, regs.di);
      break;
    case kCopyLines:
      if (al == kPlanarForm) result = CopyLines(ds, regs.di);
      break;
    case kInitializeAndClear:
    case kClearScreen:
      ClearEmulatedScreen();
      break;
    case kSetPalette:
      result = SetPalette(ds, regs.di);
      break;
    case kScrollUp:
      MoveEmulatedLinesUp(regs.cx);
      break;
    case kGetDisplaySetting:
      al = emulated_screen_detail::ScreenAsIs().display_setting;
      break;
    case kSetDisplaySetting:
      emulated_screen_detail::ScreenAsIs().display_setting = al;
      break;
    default:  // kInitializeKeepContent keeps the content; unlisted functions do nothing
      break;
  }
  return static_cast<uint16_t>((result << 8) | al);
}

}  // namespace

void bios_detail::CarryOutCall(uint8_t number, const Registers& regs, Registers& out,
                               DataSegment ds) {
  switch (number) {
    case kGraphicsInterrupt: {
      // Graphics changes AX alone: the rest is taken from `regs`.
      const uint16_t ax = Graphics(regs, ds);
      out = regs;
      out.ax = ax;
      return;
    }
    case kConsoleInterrupt:
      out = regs;
      Console(out);
      return;
    case kSystemQueryInterrupt:
      out = regs;
      SystemQuery(out, ds);
      return;
    default:
      out = regs;
      out.set_ah(kSuccess);
      return;
  }
}

void SoftwareInterrupt(uint8_t number, const Registers& in, Registers& out, void* data_segment,
                       std::size_t data_segment_size) {
  CallSoftwareInterrupt(number, in, out, data_segment, data_segment_size);
}

void SoftwareInterruptInGeneral(uint8_t number, const Registers& in, Registers& out,
                                void* data_segment, std::size_t data_segment_size) {
  const Registers regs = in;  // `out` may be `in`
  if (bios_detail::FaultTaken(number, regs, out)) return;
  bios_detail::CarryOutCall(number, regs, out,
                            bios_detail::SegmentOf(data_segment, data_segment_size));
}
