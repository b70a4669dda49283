// How a run ends, as the process exit code tells it.
#pragma once

enum class ExitCode : int {
  kNormal = 0,       // normal end, Ctrl-C while drawing, too many colours to choose from
  kUsage = 1,        // the usage text was printed
  kParameter = 2,    // a command-line error, or a JPEG file that cannot be opened
  kJpegData = 3,     // an error in the JPEG data, an input error, a palette-file error
  kDisplay = 4,      // a display BIOS error, memory shortage, unsupported colour space or layout
};

constexpr int ToInt(ExitCode code) { return static_cast<int>(code); }
