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

Fault RefuseArgument(const char* argument) { return NamedFault(fault_text::kBadParameter, argument); }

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
  if (field == nullptr) return RefuseArgument(argument);
  bool info = letter == 'i' || letter == 'I';
  switch (ScanNumber(argument + 2, *field)) {
    case ScanResult::kEndOfInput:
      if (!info) return RefuseArgument(argument);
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
  if (!Accepted(letter, *field)) return RefuseArgument(argument);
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
