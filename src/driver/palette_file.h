// The palette file: the JPEG file's name with ".rgb", 48 bytes of 4-bit
// levels, entry 0's red first.
#pragma once

#include <string>

#include "common/analog_palette.h"
#include "common/fault.h"
#include "common/run_settings.h"

std::string PaletteFileName(const std::string& jpeg_name);

// Loads the palette (levels x 17) and settles it.
Status ReadPaletteFile(const std::string& jpeg_name, RunSettings& settings);

// The writes and the close are checked, and the file is replaced only once
// all 48 bytes are safely written: a failure is reported, never passed as
// success, and never leaves a truncated palette file behind.
Status WritePaletteFile(const std::string& jpeg_name, const AnalogPalette& palette);
