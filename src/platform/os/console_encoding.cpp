#include "platform/os/console_encoding.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/os/diagnostic.h"

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsUtf8Codeset(const char* codeset) {
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The charset the environment names when the locale it names is not
// installed: the first of LC_ALL, LC_CTYPE and LANG that is set decides, as
// it would for setlocale; "UTF-8" when its charset part says so.
std::string CodesetNamedByEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    return LocaleNamesUtf8(value) ? "UTF-8" : "";
  }
  return {};
}

}  // namespace

bool LocaleNamesUtf8(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return false;
  std::string charset(dot + 1);
  charset = charset.substr(0, charset.find('@'));
  return IsUtf8Codeset(charset.c_str());
}

ConsoleEncoding DecideConsoleEncoding(const char* forced, bool output_is_terminal,
                                      const char* codeset, std::string* complaint) {
  complaint->clear();
  if (forced != nullptr && forced[0] != '\0') {
    if (strcasecmp(forced, "sjis") == 0) return ConsoleEncoding::kShiftJis;
    if (strcasecmp(forced, "utf8") == 0) return ConsoleEncoding::kUtf8;
    *complaint = std::string("MIRUKA_CONSOLE=") + forced +
                 " is neither sjis nor utf8; the terminal's encoding decides";
  }
  return output_is_terminal && IsUtf8Codeset(codeset) ? ConsoleEncoding::kUtf8
                                                      : ConsoleEncoding::kShiftJis;
}

ConsoleEncoding ConsoleEncodingOfProcess() {
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
  } else {
    codeset = CodesetNamedByEnvironment();
  }
  // The viewer's own byte handling stays that of the C locale.
  std::setlocale(LC_CTYPE, "C");
  std::string complaint;
  ConsoleEncoding encoding = DecideConsoleEncoding(
      std::getenv("MIRUKA_CONSOLE"), isatty(STDOUT_FILENO) == 1, codeset.c_str(), &complaint);
  if (!complaint.empty()) ReportPlatformProblem(complaint);
  return encoding;
}

ShiftJisToUtf8::ShiftJisToUtf8() : converter_(iconv_open("UTF-8", "CP932")) {}

ShiftJisToUtf8::~ShiftJisToUtf8() {
  if (ready()) iconv_close(converter_);
}

void ShiftJisToUtf8::Convert(const char* data, std::size_t size, std::string* out) {
  if (size == 0) return;
  if (!holding_) {
    ConvertRun(data, size, out);
    return;
  }
  // The held lead byte and what follows it form one run again.
  std::string joined(1, held_byte_);
  joined.append(data, size);
  holding_ = false;
  ConvertRun(joined.data(), joined.size(), out);
}

void ShiftJisToUtf8::Finish(std::string* out) {
  if (!holding_) return;
  holding_ = false;
  out->append(kReplacementCharacter);
}

void ShiftJisToUtf8::ConvertRun(const char* data, std::size_t size, std::string* out) {
  if (converter_ == kNoConverter) {
    out->append(data, size);
    return;
  }
  char* in = const_cast<char*>(data);  // iconv's interface; the input is not written
  std::size_t in_left = size;
  char buffer[1024];
  while (in_left > 0) {
    char* next_out = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t result = iconv(converter_, &in, &in_left, &next_out, &out_left);
    out->append(buffer, static_cast<std::size_t>(next_out - buffer));
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && in_left == 1) {  // a lead byte ends the run
      held_byte_ = *in;
      holding_ = true;
      break;
    }
    // A byte that starts no character: shown, and passed.
    out->append(kReplacementCharacter);
    ++in;
    --in_left;
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  }
}
