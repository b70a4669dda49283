#include "driver/run.h"

#include <memory>
#include <new>

#include "driver/band_loop.h"
#include "driver/command_line.h"
#include "driver/kernel_choice.h"
#include "driver/finish_run.h"
#include "driver/palette_file.h"
#include "driver/scan_consumers.h"
#include "messages.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "platform/os/file_notes.h"
#include "platform/os/files.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"
#include "platform/os/memory.h"
#include "stream/read_buffer.h"

namespace {

constexpr int kBell = 7;

Status OpenJpegFile(Viewer& viewer) {
  int handle = OpenFileForReading(viewer.file_name.c_str());
  if (handle == kOpenedWithoutMemory) return EarlyFault(fault_text::kOutOfMemory);
  if (handle < 0) return EarlyFault(fault_text::kJpegOpenFailed);
  StartReading(viewer.input.buffer, handle);
  return std::nullopt;
}

void CloseJpegFile(Viewer& viewer) {
  if (viewer.input.buffer.input_handle < 0) return;
  CloseFile(viewer.input.buffer.input_handle);
  viewer.input.buffer.input_handle = -1;
}

// The first pass leaves the palette unsettled after a prescan, or when the
// file held no scan: then the picture needs a second pass.
bool NeedsSecondPass(const Viewer& viewer) {
  return NeedsPalette(viewer.settings.output_mode) && !viewer.settings.palette_settled;
}

// A file name must be named, fit once completed, and open.
Status TakeFileName(Viewer& viewer, const CommandLine& line, char** argv) {
  if (line.file_argument == 0) return EarlyFault(fault_text::kNoJpegFileNamed);
  const char* typed = argv[line.file_argument];
  if (!CompleteFileName(typed, viewer.file_name)) {
    return NamedFault(fault_text::kBadParameter, typed);
  }
  return OpenJpegFile(viewer);
}

// The key read of the end of the run, where a pending Ctrl-C is taken.
struct KeyRead {
  int key;
  bool broken;
};

KeyRead ReadKeyOrBreak() {
  int key = ReadKey();
  return KeyRead{key, TakeBreakRequest()};
}

// Keys typed while the picture was drawn are not the answer to the bell.
bool EmptyKeyboard() {
  for (;;) {
    bool waiting = KeyWaiting();
    if (TakeBreakRequest()) return false;
    if (!waiting) return true;
    if (ReadKeyOrBreak().broken) return false;
  }
}

// A run that ended on an error in the JPEG data: a note on standard error
// when the file is of a coding the viewer does not decode (which, and what
// would show it), or not a JPEG file at all.
void NoteJpegDataFault(const Viewer& viewer, const Fault& fault) {
  if (fault.code != ExitCode::kJpegData || fault.text == fault_text::kJpegReadError.text) return;
  bool frame_refused =
      fault.text == fault_text::kUnsupportedFormat.text || fault.text == fault_text::kFrameNotFound.text;
  if (frame_refused && fault.values[0] >= 0 && fault.values[0] <= 0xFF &&
      UnsupportedCodingKind(static_cast<uint8_t>(fault.values[0])) != nullptr) {
    NoteUnsupportedCoding(viewer.file_name, static_cast<uint8_t>(fault.values[0]));
    return;
  }
  NoteIfNotJpeg(viewer.file_name);
}

Status RunPasses(Viewer& viewer) {
  if (Status fault = RunPass(viewer)) return fault;
  CloseJpegFile(viewer);
  if (!NeedsSecondPass(viewer)) return std::nullopt;
  if (Status fault = OpenJpegFile(viewer)) return fault;
  viewer.settings.palette_settled = true;
  viewer.pass = Pass::kSecond;
  if (Status fault = RunPass(viewer)) return fault;
  CloseJpegFile(viewer);
  return std::nullopt;
}

Status Run(Viewer& viewer, int argc, char** argv) {
  viewer.options = DefaultOptions();
  Print("%s", msg::kBanner);
  if (argc <= 1) {
    PrintUsage();
    return SilentEnd(ExitCode::kUsage, false);
  }
  CommandLine line;
  if (Status fault = ParseCommandLine(argc, argv, viewer.options, line)) return fault;
  if (line.usage) {
    PrintUsage();
    return SilentEnd(ExitCode::kUsage, false);
  }
  if (line.help) {
    PrintUsage();
    return SilentEnd(ExitCode::kNormal, false);
  }
  if (line.version) {
    PrintVersion();
    return SilentEnd(ExitCode::kNormal, false);
  }
  viewer.settings.output_mode = viewer.options.output_mode;
  if (Status fault = TakeFileName(viewer, line, argv)) return fault;
  if (viewer.options.palette_selection == 0) {
    if (Status fault = ReadPaletteFile(viewer.file_name, viewer.settings)) return fault;
  }
  PrintWithName(msg::kFileName, viewer.file_name.c_str());

  if (Status fault = RunPasses(viewer)) {
    NoteJpegDataFault(viewer, *fault);
    return fault;
  }

  if ((viewer.options.output_file & 1) != 0) {
    if (Status fault = WritePaletteFile(viewer.file_name, viewer.settings.palette)) return fault;
  }
  if (viewer.options.info_level >= 1) {
    if (Status fault = EndOfRun(viewer)) return fault;
  }
  RestoreTextScreen(viewer.display);
  return std::nullopt;
}

// What MS-DOS gives back when a program ends: its open file and its far
// memory.
void ReleaseRunResources(Viewer& viewer) {
  ReleaseBandBuffers(viewer.bands);
  CloseJpegFile(viewer);
}

}  // namespace

ExitCode RunViewer(int argc, char** argv) {
  ChooseKernelsAtStartUp();
  auto viewer = std::make_unique<Viewer>();
  viewer->display.screen_width = kLargeScreen.width;
  viewer->display.screen_height = kLargeScreen.height;
  Status fault;
  try {
    fault = Run(*viewer, argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran short outside the far memory (the emulated screen, a
    // library): the memory-shortage message, as for the band buffers.
    ReleaseMemoryReserve();
    fault = RunFault(fault_text::kOutOfMemory);
  }
  ReleaseRunResources(*viewer);
  if (fault) return FinishRun(*fault, viewer->display);
  return ExitCode::kNormal;
}

Status RunPass(Viewer& viewer) {
  HeaderReader walk = viewer.HeaderWalk();
  const WalkResult headers = ReadHeadersToScan(walk);
  if (headers.fault) return headers.fault;
  if (headers.end == WalkEnd::kScan) {
    if (Status fault = ConsumeScan(viewer)) return fault;
  }
  return FinishPass(walk);
}

Status EndOfRun(Viewer& viewer) {
  SetConsoleMode(viewer.display, fmr_bios::kPictureShownMode);
  if (!EmptyKeyboard()) return BreakEnd();
  PutChar(kBell);
  const KeyRead answer = ReadKeyOrBreak();
  if (answer.broken) return BreakEnd();
  // The window that was to give the key is gone: the picture stays.
  if (answer.key == kNoKeySourceKey) return SilentEnd(ExitCode::kDisplay, true);
  if (answer.key != kEscapeKey) {
    ClearScreen(viewer.display);
    if (viewer.display.fault) return viewer.display.fault;
  }
  RestoreTextScreen(viewer.display);
  return std::nullopt;
}
