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
#include "platform/machine/emulated_screen.h"
#include "platform/testing/test_seam.h"

namespace {

using namespace fmr_bios;


// The caller's data segment; every access goes through Holds first.
struct DataSegment {
  uint8_t* bytes;
  std::size_t size;

  bool Holds(std::size_t offset, std::size_t length) const {
    return offset <= size && length <= size - offset;
  }
  uint16_t Word(std::size_t offset) const { return GetWord(bytes, offset); }
  int16_t SignedWord(std::size_t offset) const { return GetSignedWord(bytes, offset); }
};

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
      TheScreen().height < kLargeScreen.height ? kNarrowDisplayType : kWideDisplayType;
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

// PixelBlock: the plane data holds the four planes one after the other,
// each (right - left + 8) / 8 bytes per line, line by line.
uint8_t DrawPixels(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block, kPixelBlockSize)) return kBadParameterBlock;
  uint16_t data = ds.Word(block + kPixelDataOffset);
  if (ds.Word(block + kPixelDataSegment) != kDataSegment) return kBadParameterBlock;
  int left = ds.SignedWord(block + kPixelLeft);
  int top = ds.SignedWord(block + kPixelTop);
  int right = ds.SignedWord(block + kPixelRight);
  int bottom = ds.SignedWord(block + kPixelBottom);
  if (right < left || bottom < top) return kSuccess;
  std::size_t line_bytes = static_cast<std::size_t>(right - left + 8) / 8;
  std::size_t plane_bytes = line_bytes * static_cast<std::size_t>(bottom - top + 1);
  if (!ds.Holds(data, kPlaneCount * plane_bytes)) return kBadParameterBlock;

  const uint8_t* planes = ds.bytes + data;
  if (plane_bytes == 1) {  // one group of one line: what the viewer draws
    const uint8_t group[kPlaneCount] = {planes[0], planes[1], planes[2], planes[3]};
    DrawEmulatedPixelGroup(left, top, group, right - left + 1);
    return kSuccess;
  }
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

void Graphics(Registers& regs, const DataSegment& ds) {
  uint8_t function = regs.ah();
  if (TouchesScreen(function) && !TheScreen().content_loaded) LoadScreenContentOnce();
  uint8_t result = kSuccess;
  switch (function) {
    case kInitializeAndClear:
    case kClearScreen:
      ClearEmulatedScreen();
      break;
    case kSetPalette:
      result = SetPalette(ds, regs.di);
      break;
    case kDrawPixels:
      if (regs.al() == kPlanarForm) result = DrawPixels(ds, regs.di);
      break;
    case kScrollUp:
      MoveEmulatedLinesUp(regs.cx);
      break;
    case kCopyLines:
      if (regs.al() == kPlanarForm) result = CopyLines(ds, regs.di);
      break;
    case kGetDisplaySetting:
      regs.set_al(TheScreen().display_setting);
      break;
    case kSetDisplaySetting:
      TheScreen().display_setting = regs.al();
      break;
    default:  // kInitializeKeepContent keeps the content; unlisted functions do nothing
      break;
  }
  regs.set_ah(result);
}

}  // namespace

void SoftwareInterrupt(uint8_t number, const Registers& in, Registers& out, void* data_segment,
                       std::size_t data_segment_size) {
  Registers regs = in;
  DataSegment ds{static_cast<uint8_t*>(data_segment),
                 data_segment != nullptr ? data_segment_size : 0};
  if (!BiosFaultApplied(number, regs)) {
    if (number == kGraphicsInterrupt) {  // the common case first
      Graphics(regs, ds);
      // Graphics changes AX alone. Taken from `in` and AX, not copied from
      // `regs` as a whole, whose AH was just stored: a wide load of it would
      // wait for that narrow store.
      out = in;
      out.ax = regs.ax;
      return;
    }
    switch (number) {
      case kConsoleInterrupt:
        Console(regs);
        break;
      case kGraphicsInterrupt:
        Graphics(regs, ds);
        break;
      case kSystemQueryInterrupt:
        SystemQuery(regs, ds);
        break;
      default:
        regs.set_ah(kSuccess);
        break;
    }
  }
  out = regs;
}
