// The encoding of the console. The system writes Shift-JIS (code page 932).
// A terminal whose locale speaks UTF-8 is given UTF-8 instead; everything
// else (a pipe, a file, a terminal in another locale) receives the bytes
// unchanged, so scripts still see the system's own bytes.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

enum class ConsoleEncoding { kShiftJis, kUtf8 };

// The choice for standard output. `forced` is MIRUKA_CONSOLE ("sjis" or
// "utf8", nullptr or empty when unset), `codeset` the locale's charset
// (nl_langinfo(CODESET)). An unknown `forced` value is ignored and described
// in *complaint; otherwise *complaint is left empty.
ConsoleEncoding DecideConsoleEncoding(const char* forced, bool output_is_terminal,
                                      const char* codeset, std::string* complaint);

// Whether a locale name ("ja_JP.UTF-8", "en_US.utf8@euro") names the UTF-8
// charset.
bool LocaleNamesUtf8(const char* locale);

// The choice for this process, from its environment, locale and standard
// output; when the locale the environment names is not installed, the
// charset in its name decides. Leaves the C locale in force for the rest of
// the run.
ConsoleEncoding ConsoleEncodingOfProcess();

// Shift-JIS to UTF-8, a piece at a time. A lead byte that ends one piece is
// held until the next; a byte that starts no valid character comes out as
// U+FFFD and the conversion goes on with the byte after it, so nothing is
// dropped and nothing stops the output. Half-width katakana stay half-width
// (U+FF61 to U+FF9F).
class ShiftJisToUtf8 {
 public:
  ShiftJisToUtf8();
  ~ShiftJisToUtf8();
  ShiftJisToUtf8(const ShiftJisToUtf8&) = delete;
  ShiftJisToUtf8& operator=(const ShiftJisToUtf8&) = delete;

  // false when the system has no CP932 converter.
  bool ready() const { return converter_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the UTF-8 form of `size` bytes to *out.
  void Convert(const char* data, std::size_t size, std::string* out);

  // A held lead byte, if any, comes out as U+FFFD: the text that follows
  // does not continue the character (a name, the end of the output).
  void Finish(std::string* out);

 private:
  void ConvertRun(const char* data, std::size_t size, std::string* out);

  iconv_t converter_;
  char held_byte_ = 0;
  bool holding_ = false;
};
