#include "platform/machine/emulated_screen.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/screen_size.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/machine/screen_file.h"
#include "platform/os/platform_hooks.h"
#include "platform/os/diagnostic.h"

namespace {

// The display that MIRUKA_SCREEN_SIZE names: "640x400", else the 1120 x 750
// one (an unknown value is reported).
bool NarrowDisplayWanted() {
  const char* size = std::getenv("MIRUKA_SCREEN_SIZE");
  if (size == nullptr || size[0] == '\0') return false;
  if (std::strcmp(size, "640x400") == 0) return true;
  if (std::strcmp(size, "1120x750") != 0) {
    ReportPlatformProblem(std::string("MIRUKA_SCREEN_SIZE=") + size +
                        " is neither 640x400 nor 1120x750; the screen is 1120x750");
  }
  return false;
}

void PowerOn(EmulatedScreen& screen) {
  bool narrow = NarrowDisplayWanted();
  const ScreenSize size = narrow ? kSmallScreen : kLargeScreen;
  screen.width = size.width;
  screen.height = size.height;
  screen.pixels.clear();  // every pixel 0, given memory at first use
  std::memset(screen.registers, 0, sizeof screen.registers);
  screen.console_mode = fmr_bios::kTextConsoleMode;
  screen.display_setting = fmr_bios::kDisplaySettingUnset;
  screen.content_loaded = false;
  screen.registers_owed = 0;
  screen.changed = false;
  screen.pending_first = 0;
  screen.pending_end = 0;
  screen.row_offset = 0;
  screen.copies_shift = 0;
  screen.copies_next = 0;
  emulated_screen_detail::ForgetNextGroup(screen);
}

}  // namespace

// Constant-initialised (all zero, no observer), so that it is there before
// any other object of the process is built and after the last is gone.
constinit emulated_screen_detail::ScreenHolder emulated_screen_detail::holder{};

void emulated_screen_detail::PowerOnAtFirstUse() {
  PowerOn(holder.screen);
  holder.powered_on = true;
}

namespace {

using emulated_screen_detail::ForgetNextGroup;
using emulated_screen_detail::holder;
using emulated_screen_detail::MarkLinesChanged;
using emulated_screen_detail::PutRowsInOrder;
using emulated_screen_detail::ScreenAsIs;

// The pending lines go to the observer (and are dropped without one), which
// finds the screen's rows in order.
void TellPendingLines(EmulatedScreen& screen) {
  ForgetNextGroup(screen);
  if (screen.pending_first == screen.pending_end) return;
  const int first = screen.pending_first;
  const int count = screen.pending_end - first;
  screen.pending_first = screen.pending_end = 0;
  if (screen.observer == nullptr) return;
  PutRowsInOrder(screen);
  screen.observer->PixelsChanged(first, count);
}

void TellWholeScreenChanged(EmulatedScreen& screen) {
  TellPendingLines(screen);
  if (screen.observer == nullptr) return;
  PutRowsInOrder(screen);
  screen.observer->PixelsChanged(0, screen.height);
  screen.observer->RegistersChanged();
}

// The pixels the screen has had since power-on without memory, every one 0.
void GivePixelsMemory(EmulatedScreen& screen) {
  if (screen.pixels.empty()) [[unlikely]] {
    screen.pixels.assign(static_cast<std::size_t>(screen.width) * screen.height, 0);
  }
}

// The screen as the BIOS keeps it, with its pixels.
EmulatedScreen& ScreenWithPixels() {
  EmulatedScreen& screen = ScreenAsIs();
  GivePixelsMemory(screen);
  return screen;
}

// Line y of the screen: row (y + row_offset) % height.
uint8_t* Line(EmulatedScreen& screen, int y) {
  int row = y + screen.row_offset;
  if (row >= screen.height) row -= screen.height;
  return screen.pixels.data() + static_cast<std::size_t>(row) * screen.width;
}

void CopyLine(EmulatedScreen& screen, int source_line, int target_line) {
  std::memmove(Line(screen, target_line), Line(screen, source_line),
               static_cast<std::size_t>(screen.width));
}

// The copies held back, carried out one by one as they came.
void CarryOutHeldCopies(EmulatedScreen& screen) {
  ForgetNextGroup(screen);
  const int shift = screen.copies_shift;
  if (shift == 0) return;
  screen.copies_shift = 0;
  for (int line = shift; line < screen.copies_next; ++line) CopyLine(screen, line, line - shift);
}

// The last copy of a scroll by n lines has come: lines n to height - 1 are
// now lines 0 to height - n - 1, which turning the rows by n gives, and the
// bottom n lines keep their content, which now lies n lines above them.
void FinishHeldScroll(EmulatedScreen& screen) {
  ForgetNextGroup(screen);
  const int shift = screen.copies_shift;
  screen.copies_shift = 0;
  screen.row_offset = (screen.row_offset + shift) % screen.height;
  for (int line = screen.height - shift; line < screen.height; ++line) {
    CopyLine(screen, line - shift, line);
  }
}

}  // namespace

void emulated_screen_detail::PutRowsInOrder(EmulatedScreen& screen) {
  ForgetNextGroup(screen);
  CarryOutHeldCopies(screen);
  const int offset = screen.row_offset;
  if (offset == 0) return;
  screen.row_offset = 0;
  // Rows offset to height - 1 are lines 0 to height - offset - 1.
  const std::size_t head = static_cast<std::size_t>(offset) * screen.width;
  std::vector<uint8_t> first_rows(screen.pixels.begin(), screen.pixels.begin() + head);
  std::memmove(screen.pixels.data(), screen.pixels.data() + head, screen.pixels.size() - head);
  std::memcpy(screen.pixels.data() + screen.pixels.size() - head, first_rows.data(), head);
}

void emulated_screen_detail::MarkLinesChanged(EmulatedScreen& screen, int first_line,
                                              int line_count) {
  screen.changed = true;
  const int end_line = first_line + line_count;
  if (screen.pending_first == screen.pending_end) {
    screen.pending_first = first_line;
    screen.pending_end = end_line;
    return;
  }
  screen.pending_first = std::min(screen.pending_first, first_line);
  screen.pending_end = std::max(screen.pending_end, end_line);
}

void ResetEmulatedScreen() {
  PowerOn(holder.screen);
  holder.powered_on = true;
  holder.last_write_failed = false;
  TellWholeScreenChanged(holder.screen);
}

void AttachScreenObserver(ScreenObserver* observer) {
  // Not TheScreen(): an observer that looks at the screen does so itself.
  EmulatedScreen& screen = ScreenAsIs();
  TellPendingLines(screen);
  screen.observer = observer;
  TellWholeScreenChanged(screen);
}

void TellScreenChanges() { TellPendingLines(ScreenAsIs()); }

void emulated_screen_detail::SettleScreen(EmulatedScreen& screen) {
  GivePixelsMemory(screen);
  const uint16_t owed = screen.registers_owed;
  if (owed == 0) return;
  screen.registers_owed = 0;
  EmulatedScreen file_screen{};
  file_screen.width = screen.width;
  file_screen.height = screen.height;
  const std::string path = ScreenFilePath();
  if (path.empty() || !ReadScreenFile(path, file_screen)) return;
  for (int i = 0; i < kRegisterCount; ++i) {
    if ((owed >> i) & 1) std::memcpy(screen.registers[i], file_screen.registers[i], 3);
  }
}

void SkipScreenContentForClear() {
  EmulatedScreen& screen = ScreenAsIs();
  if (screen.content_loaded) return;
  screen.content_loaded = true;
  if (!ScreenKeptInMemory()) screen.registers_owed = 0xFFFF;
}

void LoadScreenContentOnce() {
  // Not TheScreen(): the pixels come from the file, or later.
  EmulatedScreen& screen = ScreenAsIs();
  if (screen.content_loaded) return;
  PutRowsInOrder(screen);
  screen.content_loaded = true;
  if (ScreenKeptInMemory()) return;
  std::string path = ScreenFilePath();
  if (!path.empty() && ReadScreenFile(path, screen)) TellWholeScreenChanged(screen);
  ForgetNextGroup(screen);
}

void SaveScreenContentIfChanged() {
  if (!ScreenAsIs().changed) return;
  EmulatedScreen& screen = TheScreen();
  // Cleared whatever the outcome: a failed write is reported once, and the
  // next change tries again.
  screen.changed = false;
  if (ScreenKeptInMemory()) return;
  holder.last_write_failed = !WriteScreenFile(ScreenFilePath(), screen);
}

bool ScreenFileWriteFailed() { return holder.last_write_failed; }

void ClearEmulatedScreen() {
  EmulatedScreen& screen = ScreenAsIs();
  ForgetNextGroup(screen);
  screen.copies_shift = 0;  // every pixel 0, in whatever order
  screen.row_offset = 0;
  if (screen.pixels.empty()) {
    GivePixelsMemory(screen);  // the one fill
  } else {
    std::fill(screen.pixels.begin(), screen.pixels.end(), uint8_t{0});
  }
  MarkLinesChanged(screen, 0, screen.height);
}

void SetEmulatedRegister(int i, uint8_t r, uint8_t g, uint8_t b) {
  EmulatedScreen& screen = ScreenAsIs();
  if (i < 0 || i >= kRegisterCount) return;
  screen.registers[i][0] = r & 0x0F;
  screen.registers[i][1] = g & 0x0F;
  screen.registers[i][2] = b & 0x0F;
  screen.registers_owed = static_cast<uint16_t>(screen.registers_owed & ~(1u << i));
  screen.changed = true;
  TellPendingLines(screen);
  if (screen.observer != nullptr) screen.observer->RegistersChanged();
}

void emulated_screen_detail::DrawPixelGroupInGeneral(int x, int y, const uint8_t planes[4],
                                                     int count) {
  EmulatedScreen& screen = ScreenWithPixels();
  if (y < 0 || y >= screen.height) return;
  CarryOutHeldCopies(screen);
  int first = std::max(0, -x);                     // first bit position k on the screen
  int end = std::min({count, 8, screen.width - x});  // one past the last
  if (first >= end) return;
  const uint64_t indices = GroupIndices(planes);
  uint8_t* line = Line(screen, y);
  if (first == 0 && end == 8) {
    std::memcpy(line + x, &indices, 8);  // little-endian: byte i is pixel x + i
  } else {
    for (int k = first; k < end; ++k) line[x + k] = static_cast<uint8_t>(indices >> (8 * k));
  }
  MarkLinesChanged(screen, y, 1);
}

void MoveEmulatedLinesUp(int n) {
  EmulatedScreen& screen = ScreenWithPixels();
  if (n <= 0 || n >= screen.height) return;
  PutRowsInOrder(screen);
  std::size_t kept = static_cast<std::size_t>(screen.height - n) * screen.width;
  std::memmove(Line(screen, 0), Line(screen, n), kept);
  MarkLinesChanged(screen, 0, screen.height - n);
}

void CopyEmulatedLineSpan(int left, int right, int source_line, int target_left, int target_line) {
  EmulatedScreen& screen = ScreenWithPixels();
  CarryOutHeldCopies(screen);
  if (source_line < 0 || source_line >= screen.height) return;
  if (target_line < 0 || target_line >= screen.height) return;
  int shift = target_left - left;  // target column - source column
  int first = std::max({left, 0, -shift});
  int last = std::min({right, screen.width - 1, screen.width - 1 - shift});
  if (first > last) return;
  std::memmove(Line(screen, target_line) + first + shift, Line(screen, source_line) + first,
               static_cast<std::size_t>(last - first + 1));
  MarkLinesChanged(screen, target_line, 1);
}

bool CopyWholeEmulatedLine(int right, int source_line, int target_line) {
  EmulatedScreen& screen = holder.screen;
  if (!holder.powered_on || right != screen.width - 1 ||
      static_cast<unsigned>(source_line) >= static_cast<unsigned>(screen.height) ||
      static_cast<unsigned>(target_line) >= static_cast<unsigned>(screen.height)) {
    return false;
  }
  ScreenWithPixels();
  ForgetNextGroup(screen);
  MarkLinesChanged(screen, target_line, 1);
  const int shift = source_line - target_line;
  if (screen.copies_shift != 0) {
    if (shift == screen.copies_shift && source_line == screen.copies_next) {
      if (++screen.copies_next == screen.height) FinishHeldScroll(screen);
      return true;
    }
    CarryOutHeldCopies(screen);
  }
  if (target_line == 0 && shift > 0 && 2 * shift <= screen.height) {  // a scroll's first copy
    screen.copies_shift = shift;
    screen.copies_next = source_line + 1;
    if (screen.copies_next == screen.height) FinishHeldScroll(screen);
    return true;
  }
  CopyLine(screen, source_line, target_line);
  return true;
}

void SetEmulatedConsoleMode(uint8_t mode) {
  EmulatedScreen& screen = ScreenAsIs();  // the observer looks at it through TheScreen()
  screen.console_mode = mode;
  TellPendingLines(screen);
  if (screen.observer != nullptr) screen.observer->ConsoleModeChanged(mode);
  if (mode == fmr_bios::kTextConsoleMode) SaveScreenContentIfChanged();
}
