// Placeholder until this stage is written.
#include "display/fmr_display.h"

void DetectScreenSize() {}
void InitDisplay(bool) {}
void ClearScreen() {}
void SetPaletteEntry(int, uint8_t, uint8_t, uint8_t) {}
void DrawPixelGroup(int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void ScrollScreenUp(int16_t) {}
void SetConsoleMode(uint8_t) {}
void RestoreTextScreen() {}
