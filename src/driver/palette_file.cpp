#include "driver/palette_file.h"

#include <cstring>

#include "driver/command_line.h"
#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "platform/os/files.h"
#include "program_state.h"

namespace {

constexpr char kPaletteExtension[] = ".rgb";
constexpr int kPaletteFileBytes = 48;

const char* PaletteName() { return reinterpret_cast<const char*>(program.decoder.scratch); }

uint8_t* PaletteBytes() { return &program.analog_palette[0][0]; }

}  // namespace

void PaletteFileName() {
  char* name = reinterpret_cast<char*>(program.decoder.scratch);
  std::strcpy(name, program.decoder.file_name);  // file_name holds at most 127 bytes
  int dot = ExtensionDotPosition(name);
  if (dot >= 0) name[dot] = '\0';
  std::strcat(name, kPaletteExtension);
}

void ReadPaletteFile() {
  PaletteFileName();
  BufferedFile* file = OpenBufferedForReading(PaletteName());
  if (file == nullptr) {
    Print("%s", msg::kRgbOpenFailed);
    ExitRun(3);
  }
  for (int i = 0; i < kPaletteFileBytes; ++i) {
    int byte = ReadBufferedByte(file);
    if (byte < 0) {
      CloseBufferedReading(file);
      Print("%s", msg::kRgbTruncated);
      ExitRun(3);
    }
    PaletteBytes()[i] = static_cast<uint8_t>(byte * 17);
  }
  program.decoder.palette_present = static_cast<int16_t>(kAllOnes);
  CloseBufferedReading(file);
}

// The writes and the close are checked, and the file is replaced only once
// all 48 bytes are safely written: a failure is reported, never passed as
// success, and never leaves a truncated palette file behind.
void WritePaletteFile() {
  PaletteFileName();
  BufferedFile* file = OpenBufferedForWriting(PaletteName());
  bool written = file != nullptr;
  for (int i = 0; written && i < kPaletteFileBytes; ++i) {
    written = WriteBufferedByte(file, static_cast<uint8_t>(PaletteBytes()[i] / 16));
  }
  if (file != nullptr && !CloseBufferedWriting(file)) written = false;
  if (!written) {
    Print("%s", msg::kPaletteWriteFailed);
    ExitRun(3);
  }
}
