// The FM-R display services. Only these operations call the BIOS, through
// the software-interrupt service, with the parameter blocks of
// BiosDataSegment. A nonzero AH returned to ClearScreen, SetPaletteEntry,
// DrawPixelGroup or ScrollScreenUp is fatal (message, RestoreTextScreen,
// exit code 4).
#pragma once

#include <cstdint>

// INT AFh AH=05h: 640 x 400 when byte 3 of the query ends in binary 01,
// else 1120 x 750.
void DetectScreenSize();

// clear: INT 92h AH=80h; else AH=81h with DX, CX the screen size. Then
// AH=F8h and, if it returns AL=0, AH=F9h AL=1. Presets the fixed fields of
// PixelBlock and LineCopyBlock.
void InitDisplay(bool clear);

void ClearScreen();

// Register i shows r, g, b (levels 0..255; the display uses the high 4 bits).
void SetPaletteEntry(int i, uint8_t r, uint8_t g, uint8_t b);

// Pixels x to x + 7 of line y: bit k of a pixel's colour index is its bit in
// pk, bit 7 being pixel x.
void DrawPixelGroup(int16_t x, int16_t y, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3);

// Moves the screen up n lines.
void ScrollScreenUp(int16_t n);

void SetConsoleMode(uint8_t mode);

// Console mode 0: the text console is given back.
void RestoreTextScreen();
