#include "driver/run.h"

#include "display/fmr_display.h"
#include "driver/command_line.h"
#include "driver/palette_file.h"
#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "platform/os/files.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"
#include "program_state.h"
#include "stream/markers.h"

namespace {

constexpr int kBell = 7;

void OpenJpegFile() {
  program.decoder.input_handle = OpenFileForReading(program.decoder.file_name);
  if (program.decoder.input_handle < 0) {
    Print("%s", msg::kJpegOpenFailed);
    ExitRun(2);
  }
}

void CloseJpegFile() {
  CloseFile(program.decoder.input_handle);
  program.decoder.input_handle = -1;
}

// The first pass leaves the palette unsettled after a prescan, or when the
// file held no scan: then the picture needs a second pass.
bool NeedsSecondPass() {
  int16_t mode = program.options.output_mode;
  return mode != kModeMonochrome && mode != kModePreview && program.decoder.palette_present == 0;
}

// Before the second pass: the reopened file is read from its start, with
// the bit reader and the DC predictors as at the start of the first.
void ResetForSecondPass() {
  DecoderState& d = program.decoder;
  d.palette_present = static_cast<int16_t>(kAllOnes);
  d.pass = 2;
  for (int i = 0; i < d.component_count && i < 4; ++i) d.components[i].dc_predictor = 0;
  d.bit_window = 0;
  d.bit_count = 0;
  d.bytes_left = 0;
}

// Steps 5 to 7 of the run: a file name must be named, fit once completed,
// and open.
void TakeFileName(int file_argument, char** argv) {
  if (file_argument == 0) {
    Print("%s", msg::kNoJpegFileNamed);
    ExitRun(2);
  }
  if (!CompleteFileName()) {
    PrintWithName(msg::kBadParameter, argv[file_argument]);
    ExitRun(2);
  }
  OpenJpegFile();
}

}  // namespace

void RunViewer(int argc, char** argv) {
  InitDefaults();
  Print("%s", msg::kBanner);
  if (argc <= 1) {
    PrintUsage();
    ExitRun(1);
  }
  int file_argument = ParseCommandLine(argc, argv);
  TakeFileName(file_argument, argv);
  if (program.options.palette_selection == 0) ReadPaletteFile();
  PrintWithName(msg::kFileName, program.decoder.file_name);

  DecodeFile();
  CloseJpegFile();
  if (NeedsSecondPass()) {
    OpenJpegFile();
    ResetForSecondPass();
    DecodeFile();
    CloseJpegFile();
  }

  if ((program.options.output_file & 1) != 0) WritePaletteFile();
  if (program.options.info_level >= 1) EndOfRun();
  RestoreTextScreen();
  ExitRun(0);
}

void EndOfRun() {
  SetConsoleMode(5);
  while (KeyWaiting()) ReadKey();
  PutChar(kBell);
  int key = ReadKey();
  if (key != kEscapeKey) ClearScreen();
  RestoreTextScreen();
}

void InstallBreakHandler() {
  InstallInterruptHandler(BreakHandler);
  SetConsoleMode(5);
}

void BreakHandler() {
  RestoreTextScreen();
  ExitRun(0);
}
