#include "platform/os/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/console_control.h"
#include "platform/os/diagnostic.h"
#include "platform/os/platform_hooks.h"
#include "platform/os/platform_reset.h"
#include "platform/os/posix_io.h"
#include "platform/os/visible_controls.h"

namespace {

constexpr std::size_t kFlushThreshold = 4096;
constexpr char kBell = 7;

// How the console reaches standard output.
struct ConsoleOutput {
  std::unique_ptr<ShiftJisToUtf8> converter;  // set while the encoding is UTF-8
  bool held = false;
  int terminal = -1;    // whether standard output is a terminal; -1 not asked yet
  std::string pending;  // bytes in the encoding of standard output, not yet written
  bool from_file = false;  // the text being written came from a file
};

bool IsTerminal(ConsoleOutput& output) {
  if (output.terminal < 0) output.terminal = isatty(STDOUT_FILENO) == 1 ? 1 : 0;
  return output.terminal == 1;
}

// On a terminal the text shows as it is written, a line at a time; a pipe
// or a file gets it in large writes.
bool LineAtATime(ConsoleOutput& output) { return IsTerminal(output); }

ConsoleOutput& Output() {
  static ConsoleOutput output;
  return output;
}

// Bytes in the encoding of standard output, to be written as they are.
void DeliverAsWritten(const char* data, std::size_t size) {
  ConsoleOutput& output = Output();
  if (!output.held) {
    output.pending.append(data, size);
    if (output.pending.size() >= kFlushThreshold ||
        (std::memchr(data, '\n', size) != nullptr && LineAtATime(output))) {
      FlushConsole();
    }
    return;
  }
  // The terminal shows the picture: the text waits, the bell rings now.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kBell) {
      WriteAll(STDOUT_FILENO, &kBell, 1);
    } else {
      output.pending.push_back(data[i]);
    }
  }
}

// Bytes in the encoding of standard output, to be written. Text from a file
// reaches a terminal with its controls shown, never obeyed.
void Deliver(const char* data, std::size_t size) {
  ConsoleOutput& output = Output();
  if (!output.from_file || !IsTerminal(output)) {
    DeliverAsWritten(data, size);
    return;
  }
  ConsoleEncoding encoding =
      output.converter != nullptr ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
  std::string shown = WithVisibleControls(std::string_view(data, size), encoding);
  DeliverAsWritten(shown.data(), shown.size());
}

// Shift-JIS text of the system.
void Emit(const char* data, std::size_t size) {
  if (ConsoleTextTaken(data, size)) return;
  ShiftJisToUtf8* converter = Output().converter.get();
  if (converter == nullptr) {
    Deliver(data, size);
    return;
  }
  std::string converted;
  converter->Convert(data, size, &converted);
  Deliver(converted.data(), converted.size());
}

// Text already in the terminal's encoding.
void EmitUnconverted(const char* data, std::size_t size) {
  if (ConsoleTextTaken(data, size)) return;
  if (ShiftJisToUtf8* converter = Output().converter.get()) {
    std::string rest;
    converter->Finish(&rest);
    Deliver(rest.data(), rest.size());
  }
  Deliver(data, size);
}

// A piece of a format that holds no conversion: "%%" is one "%".
void EmitFormatText(const char* begin, const char* end) {
  std::string text;
  for (const char* c = begin; c < end; ++c) {
    text.push_back(*c);
    if (c[0] == '%' && c + 1 < end && c[1] == '%') ++c;
  }
  Emit(text.data(), text.size());
}

using Emitter = void (*)(const char* data, std::size_t size);

// Text that came from a file, marked as such while it is written.
void EmitFromFile(Emitter emit, const char* text) {
  ConsoleOutput& output = Output();
  output.from_file = true;
  emit(text, std::strlen(text));
  output.from_file = false;
}

// A format whose one "%s" stands for text from a file, given to `emit`.
void PrintAroundFileText(const char* format, const char* text, Emitter emit) {
  const char* end = format + std::strlen(format);
  const char* mark = std::strstr(format, "%s");
  if (mark == nullptr) {
    EmitFormatText(format, end);
    return;
  }
  EmitFormatText(format, mark);
  EmitFromFile(emit, text);
  EmitFormatText(mark + 2, end);
}

}  // namespace

void Print(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    Emit(buffer, static_cast<std::size_t>(length));
    return;
  }
  // Long texts (a comment of up to 4095 bytes) take a second, exact round.
  std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(long_text.data(), long_text.size(), format, args);
  va_end(args);
  Emit(long_text.data(), static_cast<std::size_t>(length));
}

void PrintWithName(const char* format, const char* name) {
  PrintAroundFileText(format, name, EmitUnconverted);
}

void PrintWithFileText(const char* format, const char* text) {
  PrintAroundFileText(format, text, Emit);
}

void PrintLine(const char* text) {
  Emit(text, std::char_traits<char>::length(text));
  Emit("\n", 1);
}

void PutChar(int c) {
  char byte = static_cast<char>(c);
  Emit(&byte, 1);
}

void FlushConsole() {
  ConsoleOutput& output = Output();
  if (output.pending.empty() || output.held) return;
  // A failed write drops the text: standard output is gone, and nothing
  // more can be said.
  WriteAll(STDOUT_FILENO, output.pending.data(), output.pending.size());
  output.pending.clear();
}

void UseConsoleEncoding(ConsoleEncoding encoding) {
  ConsoleOutput& output = Output();
  output.converter.reset();
  if (encoding != ConsoleEncoding::kUtf8) return;
  output.converter = std::make_unique<ShiftJisToUtf8>();
  if (!output.converter->ready()) {
    output.converter.reset();
    ReportPlatformProblem(
        "this system cannot convert CP932 to UTF-8; the console writes Shift-JIS");
  }
}

void HoldConsoleOutput(bool hold) {
  Output().held = hold;
  if (!hold) FlushConsole();
}

void FinishConsoleText() {
  ConsoleOutput& output = Output();
  if (output.converter == nullptr) return;
  std::string rest;
  output.converter->Finish(&rest);
  Deliver(rest.data(), rest.size());
}

void FinishConsoleOutput() {
  FinishConsoleText();
  Output().held = false;
  FlushConsole();
}

void ResetConsole() {
  ConsoleOutput& output = Output();
  output.converter.reset();
  output.held = false;
  output.terminal = -1;
  output.pending.clear();
  output.from_file = false;
}
