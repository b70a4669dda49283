#include "driver/command_line.h"

#include <cstring>

#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "program_state.h"

namespace {

constexpr char kDefaultExtension[] = ".jpg";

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
int16_t* OptionField(char letter) {
  ViewerOptions& o = program.options;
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
             value == kModePreview;
    case 'p': case 'P': return value >= 0 && value <= 6;
    case 's': case 'S': return value >= 0 && value <= 2;
    case 'v': case 'V': return value >= 0;
    case 'z': case 'Z': return value >= 1;
    case '@': return value >= 1;
    default: return true;
  }
}

[[noreturn]] void RefuseArgument(const char* argument) {
  PrintWithName(msg::kBadParameter, argument);
  ExitRun(2);
}

// On Linux "/" also starts every absolute path: an argument that begins with
// "/" and holds a second "/" names a file, not an option.
bool IsOption(const char* argument) {
  if (argument[0] == '-') return true;
  return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr;
}

// One option argument: stores and tests its value, or ends the run.
void ApplyOption(const char* argument) {
  char letter = argument[1];
  if (letter == '?') {
    PrintUsage();
    ExitRun(1);
  }
  int16_t* field = OptionField(letter);
  if (field == nullptr) RefuseArgument(argument);
  bool info = letter == 'i' || letter == 'I';
  switch (ScanNumber(argument + 2, *field)) {
    case ScanResult::kEndOfInput:
      if (!info) RefuseArgument(argument);
      *field = 1;
      return;
    case ScanResult::kNoNumber:
    case ScanResult::kNumber:
      break;
  }
  if (info) {
    if (*field < 0) *field = 1;
    return;
  }
  if (!Accepted(letter, *field)) RefuseArgument(argument);
}

void CopyToScratch(const char* name) {
  uint8_t* scratch = program.decoder.scratch;
  std::size_t length = std::strlen(name);
  if (length > kScratchSize) length = kScratchSize;  // too long for file_name in any case
  std::memcpy(scratch, name, length);
  scratch[length] = 0;
}

}  // namespace

void InitDefaults() {
  program = ProgramState{};
  ViewerOptions& o = program.options;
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
  program.decoder.input_handle = -1;
  program.screen_width = 1120;
  program.screen_height = 750;
}

int ParseCommandLine(int argc, char** argv) {
  int file_argument = 0;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (IsOption(argument)) {
      ApplyOption(argument);
      continue;
    }
    if (file_argument != 0) RefuseArgument(argument);
    file_argument = i;
    CopyToScratch(argument);
  }
  return file_argument;
}

void PrintUsage() {
  static constexpr const char* kLines[] = {
      msg::kUsage,         msg::kUsageMode,        msg::kUsageOffset,     msg::kUsageClear,
      msg::kUsagePalette,  msg::kUsageAlgorithm,   msg::kUsageErrorLimit, msg::kUsageCutoff,
      msg::kUsageRegion,   msg::kUsageOutputFile,  msg::kUsageZoom,       msg::kUsageInfo};
  for (const char* line : kLines) Print("%s", line);
}

int ExtensionDotPosition(const char* name) {
  int dot = -1;
  for (int i = 0; name[i] != '\0'; ++i) {
    char c = name[i];
    if (c == '.') dot = i;
    if (c == ':' || c == '\\' || c == '/') dot = -1;
  }
  return dot;
}

bool CompleteFileName() {
  const char* name = reinterpret_cast<const char*>(program.decoder.scratch);
  std::size_t length = std::strlen(name);
  bool append = ExtensionDotPosition(name) < 0;
  std::size_t completed = length + (append ? std::strlen(kDefaultExtension) : 0);
  if (completed >= sizeof program.decoder.file_name) return false;
  std::memcpy(program.decoder.file_name, name, length);
  program.decoder.file_name[length] = '\0';
  if (append) std::strcat(program.decoder.file_name, kDefaultExtension);
  return true;
}
