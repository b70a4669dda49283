#include "driver/run.h"

#include <cstring>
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
#include "platform/os/files.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"
#include "platform/os/memory.h"
#include "platform/os/process.h"
#include "stream/read_buffer.h"

namespace {

constexpr int kBell = 7;

Status OpenJpegFile(Viewer& viewer) {
  int handle = OpenFileForReading(viewer.file_name.c_str());
  // The conversion that would not fit has told why.
  if (handle == kOpenedWithoutMemory) return AlreadyNoted(EarlyFault(fault_text::kOutOfMemory));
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

// Every file name must fit once completed: a name that does not is an
// error of the command line, found before the first file is shown.
Status CheckFileNames(const CommandLine& line, int argc, char** argv) {
  if (line.file_count == 0) return EarlyFault(fault_text::kNoJpegFileNamed);
  std::string completed;
  for (int i = line.file_argument; i < argc; ++i) {
    if (NamesFile(argv[i]) && !CompleteFileName(argv[i], completed)) {
      return RefuseLongFileName(argv[i]);
    }
  }
  return std::nullopt;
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

// The banner and the command line, read once for every file. A fault, or
// the usage text or version asked for, ends the run before the first file.
Status ReadCommandLine(int argc, char** argv, ViewerOptions& options, CommandLine& line) {
  options = DefaultOptions();
  Print("%s", msg::kBanner);
  if (argc <= 1) {
    PrintUsage();
    return SilentEnd(ExitCode::kUsage, false);
  }
  if (Status fault = ParseCommandLine(argc, argv, options, line)) return fault;
  if (line.usage) {
    PrintUsage();
    return SilentEnd(ExitCode::kUsage, false);
  }
  if (line.help) {
    PrintUsage();
    PrintHelpSummary();
    return SilentEnd(ExitCode::kNormal, false);
  }
  if (line.version) {
    PrintVersion();
    return SilentEnd(ExitCode::kNormal, false);
  }
  return CheckFileNames(line, argc, argv);
}

// When standard input holds a picture, it holds no keys: for every file of
// the run, so that no key wait before it eats the picture's bytes.
void KeepKeysOffPictureInput(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (NamesFile(argv[i]) && std::strcmp(argv[i], kStandardInputName) == 0) {
      KeepKeysOffStandardInput();
      return;
    }
  }
}

// One file, from its open to the end of its run (the banner is printed
// before).
Status ShowFile(Viewer& viewer, const char* typed) {
  viewer.settings.output_mode = viewer.options.output_mode;
  CompleteFileName(typed, viewer.file_name);  // fits: CheckFileNames saw to it
  if (Status fault = OpenJpegFile(viewer)) return fault;
  if (viewer.options.palette_selection == 0) {
    if (Status fault = ReadPaletteFile(viewer.file_name, viewer.settings)) return fault;
  }
  PrintWithName(msg::kFileName, ShownFileName(viewer.file_name).c_str());

  if (Status fault = RunPasses(viewer)) return fault;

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

// A Viewer made anew, as `new Viewer()` makes one, in storage kept from one
// file to the next. The record is about 140 KB: above the size from which
// an allocator may map fresh pages for every allocation (as the sanitizers'
// allocators do), so that each file would cost a mapping and its page
// faults on top of the clearing.
Viewer& NewViewer() {
  static Viewer* storage = nullptr;
  if (storage == nullptr) {
    storage = new Viewer();
  } else {
    std::destroy_at(storage);
    std::construct_at(storage);
  }
  return *storage;
}

// The whole run of one file with its own Viewer, ended as a process of its
// own would end it (the screen file saved); its exit code. `broken`: the run
// ended by Ctrl-C.
ExitCode ViewFile(const ViewerOptions& options, const char* typed, bool& broken) {
  Viewer* viewer = nullptr;
  Status fault;
  try {
    viewer = &NewViewer();  // the first file's record may be what memory lacks
    viewer->options = options;
    viewer->display.screen_width = kLargeScreen.width;
    viewer->display.screen_height = kLargeScreen.height;
    fault = ShowFile(*viewer, typed);
  } catch (const std::bad_alloc&) {
    // Memory ran short outside the far memory (the Viewer, the emulated
    // screen, a library): the memory-shortage message, as for the band
    // buffers.
    ReleaseMemoryReserve();
    fault = RunFault(fault_text::kOutOfMemory);
  }
  broken = fault && IsBreakEnd(*fault);
  if (viewer == nullptr) {
    Display display{};
    return static_cast<ExitCode>(FinishFileRun(ToInt(FinishRun(*fault, display))));
  }
  ReleaseRunResources(*viewer);
  const ExitCode code =
      fault ? FinishRun(*fault, viewer->display, viewer->file_name) : ExitCode::kNormal;
  return static_cast<ExitCode>(FinishFileRun(ToInt(code)));
}

}  // namespace

ExitCode RunViewer(int argc, char** argv) {
  ChooseKernelsAtStartUp();
  ViewerOptions options;
  CommandLine line;
  if (Status fault = ReadCommandLine(argc, argv, options, line)) {
    Display display{};
    return FinishRun(*fault, display);
  }
  KeepKeysOffPictureInput(argc, argv);
  // Each file as a run of its own would show it, one after the other; a file
  // that fails does not stop the next, Ctrl-C stops them all.
  ExitCode result = ExitCode::kNormal;
  int shown = 0;
  for (int i = line.file_argument; i < argc; ++i) {
    if (!NamesFile(argv[i])) continue;
    if (shown++ > 0) {
      BeginNextFileRun();
      Print("%s", msg::kBanner);
    }
    bool broken = false;
    const ExitCode code = ViewFile(options, argv[i], broken);
    if (code != ExitCode::kNormal) result = code;
    if (shown == line.file_count) break;
    EndBreakRequests();
    if (broken || InterruptSignalReceived()) break;
  }
  return result;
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
