// Placeholder until this stage is written.
#include "palette/selection.h"

void SelectPalette() {}
int32_t PaletteDistance(Color4, Color4) { return 0; }
