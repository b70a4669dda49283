// The screen file: the emulated screen kept as an indexed PNG (colour type 3,
// bit depth 4, PLTE of exactly 16 entries, entry i = register i's levels x 17).
// Its path is MIRUKA_SCREEN, by default $XDG_STATE_HOME/miruka/screen.png or
// ~/.local/state/miruka/screen.png. Failures are reported on standard error
// (one line, "miruka: ...", diagnostic.h); the run goes on. Standard output is never used:
// it carries only the viewer's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/machine/emulated_screen.h"

// Empty when the environment names no place for it (no HOME).
std::string ScreenFilePath();

// true when the file existed, had the screen's form (indexed, 4 bits, the
// screen's size) and was read into it; the screen is untouched otherwise. A
// missing file or one of another form is passed over silently; a file that
// is not a regular file (never waited on: a FIFO, a device), cannot be read
// or is corrupt is reported. Only the screen's rows are inflated, however
// much the file's data would give.
bool ReadScreenFile(const std::string& path, EmulatedScreen& screen);

// Writes a temporary file in the same folder and renames it over `path`
// (creating the folder when needed); false, reported, and the old file left
// as it was on any failure. The console's text is handed out first.
// A file at `path` is replaced only when it is a screen file (a 4-bit
// indexed PNG of 1120 x 750 or 640 x 400) or empty; anything else is left
// as it is, with a note, and the write fails. A screen file that could not
// be read (it cannot be opened, or the last read of it failed) is first
// kept aside as "<path>.unreadable" (then "-2" and up), with a note. A
// symbolic link is followed: the file it leads to is replaced.
bool WriteScreenFile(const std::string& path, const EmulatedScreen& screen);

// The kernels of the screen file's rows. A PNG row of the screen is its
// pixels two to a byte, the left one in the high half, (width + 1) / 2
// bytes. Each kernel has a reference body, one pixel at a time, and a
// vector body written once for every x86 instruction set, offered per set
// to the driver's choice; both give the same bytes for every input. The
// reader and the writer call the bodies in force.

// The rows as the image data of the file: each row its filter byte (0,
// none) and then its pixels (only a pixel's low four bits count);
// height x (1 + (width + 1) / 2) bytes into `data`.
using ScreenRowsPackerBody = void(const uint8_t* pixels, int width, int height, uint8_t* data);
using ScreenRowsPacker = ScreenRowsPackerBody*;
ScreenRowsPackerBody PackScreenRowsReference;

// `height` PNG rows, one after the other, as width x height pixels, one a
// byte (0 to 15); the low half of an odd width's last byte is passed over.
using ScreenRowsUnpackerBody = void(const uint8_t* rows, int width, int height, uint8_t* pixels);
using ScreenRowsUnpacker = ScreenRowsUnpackerBody*;
ScreenRowsUnpackerBody UnpackScreenRowsReference;

struct ScreenRowsKernels {
  ScreenRowsPacker pack_screen_rows;
  ScreenRowsUnpacker unpack_screen_rows;
};

struct ScreenRowsOfTarget {
  int64_t target;
  ScreenRowsPacker pack_screen_rows;
  ScreenRowsUnpacker unpack_screen_rows;
};
std::span<const ScreenRowsOfTarget> ScreenRowsVectorBodies();

// The references until the driver puts its choice in force, once, at
// start-up (driver/kernel_choice.h).
ScreenRowsKernels ScreenRowsKernelsInForce();
void PutScreenRowsKernelsInForce(const ScreenRowsKernels& kernels);
