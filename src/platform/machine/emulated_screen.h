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

#include <cstdint>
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
  std::vector<uint8_t> pixels;  // width x height palette indices, row by row
  uint8_t registers[kRegisterCount][3];  // r, g, b of each palette register, 0 to 15
  uint8_t console_mode;         // last mode set through INT 91h AH=01h
  uint8_t display_setting;      // what INT 92h AH=F8h reports and AH=F9h sets
  bool content_loaded;          // the screen file has been consulted this run
  bool changed;                 // an operation changed pixels or registers since the last save
  ScreenObserver* observer;     // nullptr, or the presenter; kept by ResetEmulatedScreen
  int pending_first;            // lines drawn and not yet told: pending_first to
  int pending_end;              // pending_end - 1 (equal: none)
};

// The one emulated screen of the process, at its power-on state on first use.
EmulatedScreen& TheScreen();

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
void DrawEmulatedPixelGroup(int x, int y, const uint8_t planes[4], int count);

// Moves lines n to height - 1 up to 0 to height - 1 - n; the bottom n lines
// keep their content.
void MoveEmulatedLinesUp(int n);

// Copies columns left to right of line source_line to target_line, starting
// at column target_left.
void CopyEmulatedLineSpan(int left, int right, int source_line, int target_left, int target_line);

// Records the console mode and, for mode 0, writes the screen file.
void SetEmulatedConsoleMode(uint8_t mode);
