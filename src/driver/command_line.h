// Defaults, the command line and the usage text.
#pragma once

#include <string>

#include "common/fault.h"
#include "common/viewer_options.h"
#include "platform/os/files.h"  // kStandardInputName

// The settings before the command line: -o0 -p5 -s0 -f0 -v2000 -j700 -e800
// -@1 -m0 -z1 -i1 -c2.
ViewerOptions DefaultOptions();

// What the command line named.
struct CommandLine {
  int file_argument = 0;  // index in argv of the first file name; 0 when none was named
  int file_count = 0;     // how many file names it holds, each shown in turn
  bool usage = false;     // -? asked for the usage text
  bool help = false;      // --help: the usage text as a request, not an error
  bool version = false;   // --version
};

// Fills `options` from the arguments, each checked as it comes. The first
// faulty argument is the fault "bad parameter" showing it. -? stops the scan
// with `usage` set (the usage text is printed by the caller); so do the
// whole arguments --help and --version, with `help` or `version` set. Every
// argument that is no option is a file name (NamesFile); the options apply
// to every file, wherever they stand.
Status ParseCommandLine(int argc, char** argv, ViewerOptions& options, CommandLine& line);

// Whether an argument of a command line that ParseCommandLine took whole
// names a file: it is no option, or it is "-" alone (standard input).
bool NamesFile(const char* argument);

// The longest name the listing shows as it is (the original's 128-byte
// field with its terminating zero); ShownFileName shortens a longer one.
inline constexpr std::size_t kLongestListedName = 127;

// The name as "ファイル名 = %s" shows it: as it is up to kLongestListedName
// bytes; a longer one as "..." and its last bytes, kLongestListedName in
// all, cut forward to the start of a UTF-8 character.
std::string ShownFileName(const std::string& name);

void PrintUsage();

// What --help prints after the usage text: the options, the modes and the
// environment in short, in English.
void PrintHelpSummary();

// The version the banner shows ("1.04").
std::string ProgramVersion();

// "miruka 1.04" and a line feed: what --version prints after the banner.
void PrintVersion();

// The name with ".jpg" appended when it has no extension ("-" stays as it
// is); false when the result would be longer than the system's path limit
// (PATH_MAX with the terminating zero).
bool CompleteFileName(const char* name, std::string& completed);

// The fault for a file name that CompleteFileName refused, as typed.
Fault RefuseLongFileName(const char* typed);

// Whether the name in `name` (scanned byte by byte) holds an extension dot:
// the position of the last "." that no ":", "\" or "/" follows, or -1.
int ExtensionDotPosition(const char* name);
