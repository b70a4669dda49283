// The palette file: the JPEG file's name with ".rgb", 48 bytes of 4-bit levels.
#pragma once

// Builds the palette file name in scratch.
void PaletteFileName();

void ReadPaletteFile();
void WritePaletteFile();
