// Placeholder until this stage is written.
#include "driver/palette_file.h"

void PaletteFileName() {}
void ReadPaletteFile() {}
void WritePaletteFile() {}
