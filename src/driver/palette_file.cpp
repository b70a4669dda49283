/*
 * Loads and saves the palette beside the picture, as 48 bytes in the memory order of the entries
 * array. Reading and writing build the file name the same way, so a palette saved for a picture is
 * found again for it.
 */
#include "driver/palette_file.h"

#include <cstdint>

#include "driver/command_line.h"
#include "messages.h"
#include "platform/os/files.h"

namespace {

constexpr char kPaletteExtension[] = ".rgb";
constexpr int kPaletteFileBytes = 48;

uint8_t* PaletteBytes(AnalogPalette& palette) { return &palette.entries[0][0]; }
const uint8_t* PaletteBytes(const AnalogPalette& palette) { return &palette.entries[0][0]; }

}  // namespace

// "photo.jpg" has its dot at 5 and gives "photo.rgb"; at -1 the whole name is kept and extended.
std::string PaletteFileName(const std::string& jpeg_name) {
  std::string name = jpeg_name;
  int dot = ExtensionDotPosition(name.c_str());
  if (dot >= 0) name.resize(static_cast<std::size_t>(dot));
  return name + kPaletteExtension;
}

Status ReadPaletteFile(const std::string& jpeg_name, RunSettings& settings) {
  BufferedFile* file = OpenBufferedForReading(PaletteFileName(jpeg_name).c_str());
  if (file == nullptr) return EarlyFault(fault_text::kRgbOpenFailed);
  for (int i = 0; i < kPaletteFileBytes; ++i) {
    int byte = ReadBufferedByte(file);
    // A short file leaves the entries read so far overwritten, but palette_settled is not set.
    if (byte < 0) {
      CloseBufferedReading(file);
      return EarlyFault(fault_text::kRgbTruncated);
    }
    PaletteBytes(settings.palette)[i] = LevelOf4Bit(byte);
  }
  settings.palette_settled = true;
  CloseBufferedReading(file);
  return std::nullopt;
}

Status WritePaletteFile(const std::string& jpeg_name, const AnalogPalette& palette) {
  BufferedFile* file = OpenBufferedForWriting(PaletteFileName(jpeg_name).c_str());
  bool written = file != nullptr;
  for (int i = 0; written && i < kPaletteFileBytes; ++i) {
    written = WriteBufferedByte(file, High4Bits(PaletteBytes(palette)[i]));
  }
  // The close runs even after a failed write, and its own failure counts too.
  if (file != nullptr && !CloseBufferedWriting(file)) written = false;
  if (!written) return EarlyFault(fault_text::kPaletteWriteFailed);
  return std::nullopt;
}
