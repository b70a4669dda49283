#include "driver/command_line.h"

#include <climits>
#include <cstring>

#include "messages.h"
#include "platform/os/console.h"

namespace {

constexpr char kDefaultExtension[] = ".jpg";
// The longest path the system opens: PATH_MAX with the terminating zero.
constexpr std::size_t kLongestFileName = PATH_MAX - 1;
constexpr char kShortenedMark[] = "...";

// The output modes -m accepts, as the reason for a refused -m says them.
constexpr char kOutputModesAccepted[] = "-m takes the output mode: 0, 1, 2, 3, 4 or 8";

// The outcome of the "%d" scan of an option's value.
enum class ScanResult {
  kNumber,      // a number was read
  kNoNumber,    // the text does not begin with a number: nothing stored
  kEndOfInput,  // empty, or blanks only
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "%d" scan of the 16-bit target: leading blanks, an optional sign,
// digits; the number accumulates on 16 bits as that machine's int did, and
// characters after it are ignored.
ScanResult ScanNumber(const char* text, int16_t& value) {
  while (IsBlank(*text)) ++text;
  if (*text == '\0') return ScanResult::kEndOfInput;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return ScanResult::kNoNumber;
  uint16_t accumulated = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    accumulated = static_cast<uint16_t>(accumulated * 10 + (*text - '0'));
  }
  value = static_cast<int16_t>(negative ? static_cast<uint16_t>(-accumulated) : accumulated);
  return ScanResult::kNumber;
}

// Where an option letter stores its value; nullptr for a letter not in the table.
int16_t* OptionField(ViewerOptions& o, char letter) {
  switch (letter) {
    case 'c': case 'C': return &o.clear_condition;
    case 'e': case 'E': return &o.error_limit;
    case 'f': case 'F': return &o.output_file;
    case 'i': case 'I': return &o.info_level;
    case 'j': case 'J': return &o.region_selection;
    case 'm': case 'M': return &o.output_mode;
    case 'o': case 'O': return &o.left_offset;
    case 'p': case 'P': return &o.palette_selection;
    case 's': case 'S': return &o.reduction_algorithm;
    case 'v': case 'V': return &o.cutoff_rate;
    case 'z': case 'Z': return &o.zoom;
    case '@': return &o.axis_weight;
    default: return nullptr;
  }
}

// The accepted values of each option (-i and -o are settled by the caller).
bool Accepted(char letter, int16_t value) {
  switch (letter) {
    case 'c': case 'C': return value >= 0 && value <= 2;
    case 'e': case 'E': return value >= 0;
    case 'f': case 'F': return value >= 0 && value <= 1;
    case 'j': case 'J': return value > 16;
    case 'm': case 'M':
      return value == kModeColor || value == kModeMonochrome || value == kModeHalf ||
             value == kModeFit || value == kModeQuarter || value == kModePreview;
    case 'p': case 'P': return value >= 0 && value <= 6;
    case 's': case 'S': return value >= 0 && value <= 2;
    case 'v': case 'V': return value >= 0;
    case 'z': case 'Z': return value >= 1;
    case '@': return value >= 1;
    default: return true;
  }
}

// What an option letter of the table takes, as the reason for a refused
// value says it (a value is read on 16 bits: 65535 is -1).
const char* ExpectedValue(char letter) {
  switch (letter) {
    case 'c': case 'C':
      return "-c takes the screen clearing: 0 never, 1 for a partial picture, 2 always";
    case 'e': case 'E': return "-e takes the error limit of the colour reduction: 0 to 32767";
    case 'f': case 'F': return "-f takes the output file: 0 none, 1 the palette file (.rgb)";
    case 'j': case 'J':
      return "-j takes the region selection of the palette selection: 17 to 32767";
    case 'm': case 'M': return kOutputModesAccepted;
    case 'o': case 'O': return "-o takes the offset from the left edge of the screen: a number";
    case 'p': case 'P': return "-p takes the palette selection: 0 (the palette file) or 1 to 6";
    case 's': case 'S': return "-s takes the colour-reduction algorithm: 0, 1 or 2";
    case 'v': case 'V': return "-v takes the cut-off rate of the palette selection: 0 to 32767";
    case 'z': case 'Z': return "-z takes the zoom factor: 1 to 32767";
    case '@': return "-@ takes the weighting factor of the palette selection: 1 to 32767";
    default: return nullptr;
  }
}

Fault RefuseArgument(const char* argument, const char* reason) {
  return Because(reason, NamedFault(fault_text::kBadParameter, argument));
}

// An option whose letter is not in the table.
Fault RefuseOptionLetter(const char* argument) {
  if (argument[1] == '\0') {
    return RefuseArgument(argument, "an option letter must follow the - or /");
  }
  return RefuseArgument(argument,
                        "no such option; the options are -m -o -c -p -s -e -v -j -f -z -i -@ -? "
                        "and --help, --version");
}

// An option of the table whose value is missing or not accepted.
Fault RefuseValue(const char* argument) {
  return RefuseArgument(argument, ExpectedValue(argument[1]));
}

// On Linux "/" also starts every absolute path: an argument that begins with
// "/" and holds a second "/" names a file, not an option. "-" alone names
// standard input.
bool IsOption(const char* argument) {
  if (argument[0] == '-') return std::strcmp(argument, kStandardInputName) != 0;
  return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr;
}

// One option argument (not -?): stores and tests its value.
Status ApplyOption(ViewerOptions& options, const char* argument) {
  char letter = argument[1];
  int16_t* field = OptionField(options, letter);
  if (field == nullptr) return RefuseOptionLetter(argument);
  bool info = letter == 'i' || letter == 'I';
  switch (ScanNumber(argument + 2, *field)) {
    case ScanResult::kEndOfInput:
      if (!info) return RefuseValue(argument);
      *field = 1;
      return std::nullopt;
    case ScanResult::kNoNumber:
    case ScanResult::kNumber:
      break;
  }
  if (info) {
    if (*field < 0) *field = 1;
    return std::nullopt;
  }
  if (!Accepted(letter, *field)) return RefuseValue(argument);
  return std::nullopt;
}

}  // namespace

ViewerOptions DefaultOptions() {
  ViewerOptions o{};
  o.left_offset = 0;
  o.palette_selection = 5;
  o.reduction_algorithm = 0;
  o.output_file = 0;
  o.cutoff_rate = 2000;
  o.region_selection = 700;
  o.error_limit = 800;
  o.axis_weight = 1;
  o.output_mode = 0;
  o.zoom = 1;
  o.info_level = 1;
  o.clear_condition = 2;
  return o;
}

Status ParseCommandLine(int argc, char** argv, ViewerOptions& options, CommandLine& line) {
  line = CommandLine{};
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
      (argument[2] == 'h' ? line.help : line.version) = true;
      return std::nullopt;
    }
    if (IsOption(argument)) {
      if (argument[1] == '?') {
        line.usage = true;
        return std::nullopt;
      }
      if (Status fault = ApplyOption(options, argument)) return fault;
      continue;
    }
    if (line.file_argument == 0) line.file_argument = i;
    ++line.file_count;
  }
  return std::nullopt;
}

void PrintUsage() {
  static constexpr const char* kLines[] = {
      msg::kUsage,         msg::kUsageMode,        msg::kUsageOffset,     msg::kUsageClear,
      msg::kUsagePalette,  msg::kUsageAlgorithm,   msg::kUsageErrorLimit, msg::kUsageCutoff,
      msg::kUsageRegion,   msg::kUsageOutputFile,  msg::kUsageZoom,       msg::kUsageInfo};
  for (const char* line : kLines) Print("%s", line);
}

void PrintHelpSummary() {
  static constexpr const char* kLines[] = {
      "\n",
      "In short, in English:\n",
      "  miruka [options] file...  shows each JPEG file in turn (\".jpg\" is added to a\n",
      "                            name without an extension); - reads standard input\n",
      "  Options begin with - or /, the number follows the letter (-m1); (default):\n",
      "  -m<n>  output mode: 0 colour, 1 monochrome, 2 half size, 3 fit to the screen,\n",
      "         4 quarter size, 8 quick 1/8 preview                              (0)\n",
      "  -o<n>  offset of the picture from the left edge of the screen           (0)\n",
      "  -c<n>  screen clearing: 0 never, 1 for a partial picture only, 2 always (2)\n",
      "  -p<n>  palette: 0 the palette file (file.rgb), 1-6 selection method     (5)\n",
      "  -s<n>  colour reduction: 0 high fidelity, 1 or 2 high S/N               (0)\n",
      "  -e<n>  error limit of the reduction: 0 no dither, larger dithers more   (800)\n",
      "  -v<n>  cut-off rate of the palette selection, 0 to 32767                (2000)\n",
      "  -j<n>  region selection of the palette selection, 17 to 32767           (700)\n",
      "  -@<n>  weighting factor of the palette selection, 1 to 32767            (1)\n",
      "  -f<n>  output file: 0 none, 1 writes the palette file (file.rgb)        (0)\n",
      "  -z<n>  zoom factor, 1 to 32767 (modes 0, 1 and 8)                       (1)\n",
      "  -i<n>  information: 0 no key wait at the end, 2 marker listing,\n",
      "         3 details, 4 colour statistics, 5 restart markers                (1)\n",
      "  -?     the usage text above; --help this text; --version the version\n",
      "  Environment: MIRUKA_CONVERT=1 shows progressive, arithmetic-coded and\n",
      "  separate-scan files converted losslessly in memory, CMYK, YCCK and RGB ones\n",
      "  re-encoded, and applies an EXIF orientation; MIRUKA_KERNELS=reference runs the\n",
      "  reference kernels instead of the vector ones; MIRUKA_SCREEN=path is where\n",
      "  the screen file is kept. Every failure is explained on standard error.\n"};
  for (const char* line : kLines) Print("%s", line);
}

std::string ProgramVersion() {
  // The banner ends "Ver <version>" and its line feed.
  const std::string banner = msg::kBanner;
  std::size_t at = banner.rfind("Ver ");
  if (at == std::string::npos) return {};
  std::string version = banner.substr(at + 4);
  while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) version.pop_back();
  return version;
}

void PrintVersion() { Print("miruka %s\n", ProgramVersion().c_str()); }

int ExtensionDotPosition(const char* name) {
  int dot = -1;
  for (int i = 0; name[i] != '\0'; ++i) {
    char c = name[i];
    if (c == '.') dot = i;
    if (c == ':' || c == '\\' || c == '/') dot = -1;
  }
  return dot;
}

bool NamesFile(const char* argument) { return !IsOption(argument); }

Fault RefuseLongFileName(const char* typed) {
  return RefuseArgument(typed,
                        "the file name is longer than the system's path limit of 4095 bytes (with "
                        ".jpg added when it has no extension)");
}

bool CompleteFileName(const char* name, std::string& completed) {
  completed = name;
  bool standard_input = completed == kStandardInputName;
  if (!standard_input && ExtensionDotPosition(name) < 0) completed += kDefaultExtension;
  return completed.size() <= kLongestFileName;
}

std::string ShownFileName(const std::string& name) {
  if (name.size() <= kLongestListedName) return name;
  constexpr std::size_t kMarkBytes = sizeof kShortenedMark - 1;
  std::size_t from = name.size() - (kLongestListedName - kMarkBytes);
  // A UTF-8 continuation byte (10xxxxxx) is no character's start.
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
  return kShortenedMark + name.substr(from);
}
