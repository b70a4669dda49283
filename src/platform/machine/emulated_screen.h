// The FM-R graphics hardware behind the emulated BIOS: a screen of palette
// indices 0 to 15 and 16 palette registers of 4-bit levels. Its content lasts
// between runs in the screen file (screen_file.h), as a real display's does.
//
// The BIOS (bios.cpp) changes the screen only through the operations below;
// each one marks the screen changed and tells the attached observer, which is
// where a presenter (a window, a terminal view) follows what is shown.
//
// Drawn pixels are told in batches: the lines drawn are gathered into one
// pending range, which the observer is told before any other change, when
// TellScreenChanges is called (the presenter's turn at a keyboard poll, once
// per band), and when an observer is attached or detached. Registers, the
// console mode and whole-screen changes are told at once.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline constexpr int kRegisterCount = 16;

// Told about every change of what the display shows. The line range of
// PixelsChanged is clipped to the screen and never empty.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void PixelsChanged(int first_line, int line_count) = 0;
  virtual void RegistersChanged() = 0;
  // kTextConsoleMode: the text console is given back; kPictureShownMode:
  // the picture is shown (fmr_bios_abi.h).
  virtual void ConsoleModeChanged(uint8_t mode) = 0;
};

struct EmulatedScreen {
  int width;   // 1120, or 640 on the 640 x 400 display
  int height;  // 750 or 400
  // width x height palette indices, row by row; empty, standing for every
  // pixel 0, from power-on until the first operation or look at them.
  std::vector<uint8_t> pixels;
  uint8_t registers[kRegisterCount][3];  // r, g, b of each palette register, 0 to 15
  uint8_t console_mode;         // last mode set through INT 91h AH=01h
  uint8_t display_setting;      // what INT 92h AH=F8h reports and AH=F9h sets
  bool content_loaded;          // the screen file has been consulted this run
  // Bit i: register i is still the screen file's, which has not been read
  // (a clear came first, and the pixels were of no account); the file is
  // read for them when the registers are looked at before all are set.
  uint16_t registers_owed;
  bool changed;                 // an operation changed pixels or registers since the last save
  ScreenObserver* observer;     // nullptr, or the presenter; kept by ResetEmulatedScreen
  int pending_first;            // lines drawn and not yet told: pending_first to
  int pending_end;              // pending_end - 1 (equal: none)
  // Kept by the BIOS while it scrolls, zero whenever TheScreen() hands the
  // screen out: line y is row (y + row_offset) % height of `pixels`, and the
  // line copies of a scroll by copies_shift lines that came so far (lines
  // copies_shift to copies_next - 1, each to the line copies_shift above)
  // may be held back, to be carried out as a turn of the rows.
  int row_offset;
  int copies_shift;             // 0: no copy held back
  int copies_next;
  // The pixel group the BIOS expects next, eight columns on from the one it
  // drew last the short way on a pending line: the key the BIOS gave it and
  // its place in `pixels` (nullptr: none). Whatever moves lines or `pixels`,
  // holds copies back or tells the lines pending forgets it.
  uint64_t next_group_key;
  uint8_t* next_group_place;
};

namespace emulated_screen_detail {

struct ScreenHolder {
  EmulatedScreen screen;
  bool powered_on;         // PowerOn has run: on first use, or by a reset
  bool last_write_failed;  // the screen file does not hold the screen
};

// Zero until the first use powers the screen on.
extern constinit ScreenHolder holder;

void PowerOnAtFirstUse();

// Carries out the line copies held back and puts line y at row y.
void PutRowsInOrder(EmulatedScreen& screen);

// Gives the screen its pixels (every one 0) if it has none yet, and the
// screen file's registers for those still owed.
void SettleScreen(EmulatedScreen& screen);

inline void ForgetNextGroup(EmulatedScreen& screen) { screen.next_group_place = nullptr; }

// The screen as the BIOS keeps it (rows perhaps turned, copies held back).
inline EmulatedScreen& ScreenAsIs() {
  if (!holder.powered_on) [[unlikely]] PowerOnAtFirstUse();
  return holder.screen;
}

}  // namespace emulated_screen_detail

// The one emulated screen of the process, at its power-on state on first
// use; its pixels line by line, line 0 first, whatever the BIOS did.
inline EmulatedScreen& TheScreen() {
  EmulatedScreen& screen = emulated_screen_detail::ScreenAsIs();
  emulated_screen_detail::ForgetNextGroup(screen);
  if (screen.pixels.empty() || screen.registers_owed != 0) [[unlikely]] {
    emulated_screen_detail::SettleScreen(screen);
  }
  if ((screen.row_offset | screen.copies_shift) != 0) [[unlikely]] {
    emulated_screen_detail::PutRowsInOrder(screen);
  }
  return screen;
}

// Power-on state: the size that MIRUKA_SCREEN_SIZE gives ("640x400"; anything
// else 1120 x 750), every pixel 0, every register (0, 0, 0), nothing loaded or
// changed. The observer stays attached and is told of the whole screen.
void ResetEmulatedScreen();

// nullptr detaches. The observer attached before is told the lines pending.
void AttachScreenObserver(ScreenObserver* observer);

// Tells the observer the lines drawn since it was last told, if any.
void TellScreenChanges();

// Before the first operation that touches the screen: loads the screen file
// once per run, if it exists and has the screen's size.
void LoadScreenContentOnce();

// Before a clear that is the first operation to touch the screen: the
// screen file counts as consulted without being read, since none of its
// pixels can show; its registers are owed (registers_owed) until each is
// set, and read from it only if they are looked at before that.
void SkipScreenContentForClear();

// When the console is given back: writes the screen file if the screen
// changed since it was last written. A failure is reported on standard error.
void SaveScreenContentIfChanged();

// Whether the last write of the screen file failed (none since power-on:
// false), so that the file does not hold the screen.
bool ScreenFileWriteFailed();

// ---------------------------------------------------------------------------
// What the BIOS does to the screen. Coordinates outside the screen are
// clipped; nothing is read or written outside `pixels`.

// Every pixel 0.
void ClearEmulatedScreen();

// Register i (0 to 15) shows the 4-bit levels r, g, b.
void SetEmulatedRegister(int i, uint8_t r, uint8_t g, uint8_t b);

// Sets pixels x to x + count - 1 (count 1 to 8) of line y from four plane
// bytes: bit k of a pixel's index is its bit in planes[k], bit 7 being pixel x.
inline void DrawEmulatedPixelGroup(int x, int y, const uint8_t planes[4], int count);

// Moves lines n to height - 1 up to 0 to height - 1 - n; the bottom n lines
// keep their content.
void MoveEmulatedLinesUp(int n);

// Copies columns left to right of line source_line to target_line, starting
// at column target_left.
void CopyEmulatedLineSpan(int left, int right, int source_line, int target_left, int target_line);

// CopyEmulatedLineSpan (0, right, source_line, 0, target_line) when the
// screen is powered on, right is its last column and both lines lie on it:
// true. Otherwise false, and nothing done. The copies of a scroll (line n to
// 0, n + 1 to 1, ... in turn) are held back until the last one, which turns
// the rows by n and copies the bottom n lines back; any other operation
// first carries out the copies held back.
bool CopyWholeEmulatedLine(int right, int source_line, int target_line);

// Records the console mode and, for mode 0, writes the screen file.
void SetEmulatedConsoleMode(uint8_t mode);

// ---------------------------------------------------------------------------
// The pixel group, inline: the BIOS draws one per call, nearly always eight
// pixels wholly on the screen on the line drawn just before.

namespace emulated_screen_detail {

static_assert(std::endian::native == std::endian::little, "a group's word is stored byte 0 first");

// Bit 7 - i of a plane byte moved to bit 0 of byte i, so that byte i of a
// word is pixel x + i in memory order.
constexpr uint64_t SpreadPlaneBits(unsigned byte) {
  uint64_t spread = 0;
  for (unsigned i = 0; i < 8; ++i) spread |= uint64_t{(byte >> (7 - i)) & 1u} << (8 * i);
  return spread;
}

constexpr std::array<uint64_t, 256> MakePlaneSpread() {
  std::array<uint64_t, 256> bits{};
  for (unsigned byte = 0; byte < 256; ++byte) bits[byte] = SpreadPlaneBits(byte);
  return bits;
}

inline constexpr std::array<uint64_t, 256> kPlaneSpread = MakePlaneSpread();
static_assert(kPlaneSpread[0x80] == 1 && kPlaneSpread[0x01] == uint64_t{1} << 56);

// The eight indices of a group, pixel x + i in byte i.
[[gnu::always_inline]] inline uint64_t GroupIndices(const uint8_t planes[4]) {
  return kPlaneSpread[planes[0]] | (kPlaneSpread[planes[1]] << 1) |
         (kPlaneSpread[planes[2]] << 2) | (kPlaneSpread[planes[3]] << 3);
}

// Lines first_line to first_line + line_count - 1 (on the screen, at least
// one) join the pending range.
void MarkLinesChanged(EmulatedScreen& screen, int first_line, int line_count);

// DrawEmulatedPixelGroup, every case.
void DrawPixelGroupInGeneral(int x, int y, const uint8_t planes[4], int count);

}  // namespace emulated_screen_detail

// Where pixels x to x + 7 of line y lie in memory, when the screen is
// powered on, the eight pixels lie on it, line y is among the lines pending
// already and no copies are held back; nullptr otherwise. It reads and
// calls nothing else: the BIOS's short way for the viewer's pixel groups
// finds the place first and draws there (PutGroupAt) once the call is due.
[[gnu::always_inline]] inline uint8_t* PendingGroupPlace(int x, int y) {
  using namespace emulated_screen_detail;
  EmulatedScreen& screen = holder.screen;
  if (!holder.powered_on || static_cast<unsigned>(x) > static_cast<unsigned>(screen.width - 8) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(screen.height) ||
      y < screen.pending_first || y >= screen.pending_end || screen.copies_shift != 0) {
    return nullptr;
  }
  int row = y + screen.row_offset;
  if (row >= screen.height) row -= screen.height;
  return screen.pixels.data() + static_cast<std::size_t>(row) * screen.width + x;
}

// Draws the eight pixels of `planes` at a place PendingGroupPlace gave, as
// DrawEmulatedPixelGroup with count 8 there.
[[gnu::always_inline]] inline void PutGroupAt(uint8_t* place, const uint8_t planes[4]) {
  const uint64_t indices = emulated_screen_detail::GroupIndices(planes);
  std::memcpy(place, &indices, 8);
  emulated_screen_detail::holder.screen.changed = true;
}

// The BIOS's shorter way for the next group of a line: the place of the
// group expected next when `key` is the one given for it; nullptr otherwise.
[[gnu::always_inline]] inline uint8_t* ExpectedGroupPlace(uint64_t key) {
  EmulatedScreen& screen = emulated_screen_detail::holder.screen;
  return key == screen.next_group_key ? screen.next_group_place : nullptr;
}

// After pixels x to x + 7 were drawn at `place` (from PendingGroupPlace or
// ExpectedGroupPlace): the group at x + 8 is expected next under
// `next_key`, when it lies on the screen.
[[gnu::always_inline]] inline void ExpectGroupAfter(int x, uint8_t* place,
                                                    uint64_t next_key) {
  EmulatedScreen& screen = emulated_screen_detail::holder.screen;
  if (x + 16 > screen.width) {
    emulated_screen_detail::ForgetNextGroup(screen);
    return;
  }
  screen.next_group_key = next_key;
  screen.next_group_place = place + 8;
}

// Pixels x to x + 7 of line y, as DrawEmulatedPixelGroup with count 8, when
// PendingGroupPlace finds their place; false, and nothing done, otherwise.
[[gnu::always_inline]] inline bool DrawGroupOnPendingLine(int x, int y, const uint8_t planes[4]) {
  uint8_t* place = PendingGroupPlace(x, y);
  if (place == nullptr) return false;
  PutGroupAt(place, planes);
  return true;
}

// Whether CopyWholeEmulatedLine (right, source_line, target_line) would be
// the next copy of a scroll whose copies are held back, not its last, with
// lines pending from the target line or above; then TakeNextHeldCopy does
// what it would. It reads and calls nothing else: the BIOS's short way for
// a scroll's line copies.
[[gnu::always_inline]] inline bool IsNextHeldCopy(int right, int source_line, int target_line) {
  using namespace emulated_screen_detail;
  const EmulatedScreen& screen = holder.screen;
  return holder.powered_on && screen.copies_shift != 0 && right == screen.width - 1 &&
         source_line == screen.copies_next && source_line - target_line == screen.copies_shift &&
         source_line + 1 != screen.height && screen.pending_first != screen.pending_end &&
         target_line >= screen.pending_first;
}

// The next `count` copies of the scroll whose copies are held back, each
// one IsNextHeldCopy finds so, taken as TakeNextHeldCopy takes them one by one.
[[gnu::always_inline]] inline void TakeNextHeldCopies(int count) {
  EmulatedScreen& screen = emulated_screen_detail::holder.screen;
  if (count <= 0) return;
  const int last_target = screen.copies_next + count - 1 - screen.copies_shift;
  if (last_target >= screen.pending_end) screen.pending_end = last_target + 1;
  screen.copies_next += count;
  screen.changed = true;
}

[[gnu::always_inline]] inline void TakeNextHeldCopy() { TakeNextHeldCopies(1); }

// Once IsNextHeldCopy finds the copy of line source_line next: how many
// copies in turn, of that line and those below it up to end_line - 1, it
// would find next one after the other (each taken before the next is asked).
inline int HeldCopiesFrom(int source_line, int end_line) {
  return std::min(end_line, emulated_screen_detail::holder.screen.height - 1) - source_line;
}

inline void DrawEmulatedPixelGroup(int x, int y, const uint8_t planes[4], int count) {
  if (count >= 8 && DrawGroupOnPendingLine(x, y, planes)) return;
  emulated_screen_detail::DrawPixelGroupInGeneral(x, y, planes, count);
}
