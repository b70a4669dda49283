// The software-interrupt service, inline, for the two calls the display
// services make by the thousand: a pixel group (INT 92h AH=86h AL=3, eight
// pixels of one line) and a whole line copied by a scroll (AH=87h AL=3).
// Inline in the caller, the BIOS reads back the parameter block the caller
// has just filled and draws the group (or takes the next line of a scroll)
// with a few tests and stores; every other call, and one of these two that
// the short way cannot take (a block out of place, pixels off the screen, a
// line not drawn since the presenter was last told, the screen file not yet
// consulted), goes the general way, out of line.
//
// Either way a call is the same call: the fault control is consulted once,
// before the call changes anything, and a call it fails does nothing else;
// the pixels, the registers returned and what the presenter is told are
// those of the general way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/word_arith.h"
#include "platform/machine/bios.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/platform_hooks.h"

namespace bios_detail {

// The caller's data segment; every access goes through Holds first.
struct DataSegment {
  uint8_t* bytes;
  std::size_t size;

  // In this order, so that with a length known at compile time it is one
  // comparison.
  bool Holds(std::size_t offset, std::size_t length) const {
    return length <= size && offset <= size - length;
  }
  uint16_t Word(std::size_t offset) const { return fmr_bios::GetWord(bytes, offset); }
  int16_t SignedWord(std::size_t offset) const { return fmr_bios::GetSignedWord(bytes, offset); }
};

inline DataSegment SegmentOf(void* data_segment, std::size_t data_segment_size) {
  return DataSegment{static_cast<uint8_t*>(data_segment),
                     data_segment != nullptr ? data_segment_size : 0};
}

// The call in `regs`, the fault control consulted already, carried out the
// general way into `out`.
void CarryOutCall(uint8_t number, const Registers& regs, Registers& out, DataSegment ds);

inline constexpr uint16_t kDrawPixelsFromPlanes =
    (fmr_bios::kDrawPixels << 8) | fmr_bios::kPlanarForm;
inline constexpr uint16_t kCopyLinesFromPlanes = (fmr_bios::kCopyLines << 8) | fmr_bios::kPlanarForm;

// The key of a group: the edges of its PixelBlock as one word (left, top,
// right, bottom from the low bits up).
[[gnu::always_inline]] inline uint64_t GroupKey(const uint8_t* fields) {
  static_assert(fmr_bios::kPixelTop == fmr_bios::kPixelLeft + 2 &&
                fmr_bios::kPixelRight == fmr_bios::kPixelLeft + 4 &&
                fmr_bios::kPixelBottom == fmr_bios::kPixelLeft + 6);
  uint64_t key;
  std::memcpy(&key, fields + fmr_bios::kPixelLeft, sizeof key);
  return key;
}

// The key of the group eight columns on, on the same line: left and right
// eight more (a group on the screen: neither wraps).
constexpr uint64_t NextGroupKey(uint64_t key) { return key + (uint64_t{8} << 32) + 8; }

// The plane data of the PixelBlock at `block` (whole in the segment), when
// its far pointer is to the segment and the four bytes lie in it.
[[gnu::always_inline]] inline bool PlanesInSegment(const DataSegment& ds, uint16_t block,
                                                   const uint8_t** planes) {
  using namespace fmr_bios;
  const uint8_t* fields = ds.bytes + block;
  const uint16_t data = GetWord(fields, kPixelDataOffset);
  if (GetWord(fields, kPixelDataSegment) != kDataSegment || !ds.Holds(data, kPlaneCount)) {
    return false;
  }
  *planes = ds.bytes + data;
  return true;
}

// A PixelBlock at `block` (whole in the segment) of eight pixels of one line
// with its plane data in the segment, the screen file consulted and the
// place on the screen found (PendingGroupPlace): the place, and the plane
// data in `planes`. nullptr otherwise. It changes nothing.
[[gnu::always_inline]] inline uint8_t* PixelGroupPlace(const DataSegment& ds, uint16_t block,
                                                      const uint8_t** planes) {
  using namespace fmr_bios;
  const uint8_t* fields = ds.bytes + block;
  const int left = GetSignedWord(fields, kPixelLeft);
  const int top = GetSignedWord(fields, kPixelTop);
  if (GetSignedWord(fields, kPixelRight) != left + 7 ||
      GetSignedWord(fields, kPixelBottom) != top || !PlanesInSegment(ds, block, planes) ||
      !emulated_screen_detail::holder.screen.content_loaded) {
    return nullptr;
  }
  return PendingGroupPlace(left, top);
}

// A LineCopyBlock at `block` of one whole line to another, both at left 0,
// that the screen takes as the next copy of a scroll under way
// (IsNextHeldCopy): the target line. -1 otherwise. It changes nothing.
[[gnu::always_inline]] inline int HeldCopyTarget(const DataSegment& ds, uint16_t block) {
  using namespace fmr_bios;
  if (!ds.Holds(block, kLineCopyBlockSize)) return -1;
  const uint8_t* fields = ds.bytes + block;
  const int top = GetSignedWord(fields, kCopyTop);
  const int target = GetSignedWord(fields, kCopyTargetTop);
  if (GetSignedWord(fields, kCopyLeft) != 0 || GetSignedWord(fields, kCopyTargetLeft) != 0 ||
      GetSignedWord(fields, kCopyBottom) != top ||
      !IsNextHeldCopy(GetSignedWord(fields, kCopyRight), top, target)) {
    return -1;
  }
  return target;
}

// The fault control, for the call `in`, with `out` as the registers it may
// change: true when it failed the call, whose registers are then in `out`;
// otherwise `out` holds `in`.
inline bool FaultTaken(uint8_t number, const Registers& in, Registers& out) {
  out = in;
  return BiosFaultApplied(number, out);
}

}  // namespace bios_detail

// The software-interrupt service (bios.h), with its short ways inline: each
// finds what the call would do before the fault control is consulted, and
// does it after.
[[gnu::always_inline]] inline void CallSoftwareInterrupt(uint8_t number, const Registers& in,
                                                         Registers& out, void* data_segment,
                                                         std::size_t data_segment_size) {
  using namespace bios_detail;
  const DataSegment ds = SegmentOf(data_segment, data_segment_size);
  if (number == fmr_bios::kGraphicsInterrupt && in.ax == kDrawPixelsFromPlanes &&
      ds.Holds(in.di, fmr_bios::kPixelBlockSize)) {
    const uint64_t key = GroupKey(ds.bytes + in.di);
    const uint8_t* planes = nullptr;
    uint8_t* place = ExpectedGroupPlace(key);
    if (place != nullptr ? PlanesInSegment(ds, in.di, &planes)
                         : (place = PixelGroupPlace(ds, in.di, &planes)) != nullptr) {
      if (FaultTaken(number, in, out)) return;
      PutGroupAt(place, planes);
      ExpectGroupAfter(static_cast<int16_t>(key & 0xFFFF), place, NextGroupKey(key));
      out.set_ah(fmr_bios::kSuccess);
      return;
    }
  } else if (number == fmr_bios::kGraphicsInterrupt && in.ax == kCopyLinesFromPlanes) {
    const int target = HeldCopyTarget(ds, in.di);
    if (target >= 0) {
      if (FaultTaken(number, in, out)) return;
      TakeNextHeldCopy();
      out.set_ah(fmr_bios::kSuccess);
      return;
    }
  }
  const Registers regs = in;  // `out` may be `in`
  if (FaultTaken(number, regs, out)) return;
  CarryOutCall(number, regs, out, ds);
}

namespace bios_detail {

// Line i to line i - n in the LineCopyBlock `block`: top and bottom i,
// target top i - n.
inline void PutLineCopy(uint8_t* block, int16_t i, int16_t n) {
  fmr_bios::PutSignedWord(block, fmr_bios::kCopyTop, i);
  fmr_bios::PutSignedWord(block, fmr_bios::kCopyBottom, i);
  fmr_bios::PutSignedWord(block, fmr_bios::kCopyTargetTop, Sub16(i, n));
}

}  // namespace bios_detail

// The line copies of a scroll by n lines, made in turn by the caller whose
// data segment holds `block`, its LineCopyBlock at in.di with left, right
// and target left set: for i = n to height - 1, line i to line i - n put in
// the block (PutLineCopy), then the software-interrupt service called with
// `in` (INT 92h AH=87h AL=3). Each call is the call it would be alone and
// the fault control is consulted once for each; a failed call ends the
// sequence, with the block as that call had it. The copies the screen holds
// back cost no more than that look at the fault control each: once one is
// held back, those that follow are found so without being made one by one.
// true when every call succeeded; false with the failed call's registers in
// `out`.
inline bool CallLineCopiesOfScroll(const Registers& in, uint8_t* block, int16_t n, int16_t height,
                                   Registers& out, void* data_segment,
                                   std::size_t data_segment_size) {
  using namespace bios_detail;
  const DataSegment ds = SegmentOf(data_segment, data_segment_size);
  const bool copies_from_planes = in.ax == kCopyLinesFromPlanes;
  for (int16_t i = n; i < height; ++i) {
    PutLineCopy(block, i, n);
    CallSoftwareInterrupt(fmr_bios::kGraphicsInterrupt, in, out, data_segment, data_segment_size);
    if (out.ah() != fmr_bios::kSuccess) return false;
    if (!copies_from_planes || i + 1 >= height) continue;
    PutLineCopy(block, static_cast<int16_t>(i + 1), n);
    if (HeldCopyTarget(ds, in.di) < 0) continue;
    const int held = HeldCopiesFrom(i + 1, height);
    int taken = 0;
    while (taken < held && !FaultTaken(fmr_bios::kGraphicsInterrupt, in, out)) ++taken;
    TakeNextHeldCopies(taken);
    i = static_cast<int16_t>(i + taken);
    if (taken < held) {
      PutLineCopy(block, static_cast<int16_t>(i + 1), n);
      return false;
    }
    PutLineCopy(block, i, n);
    out.set_ah(fmr_bios::kSuccess);
  }
  return true;
}
