/*
 * Formats text and gathers it in the shared PlatformState before it reaches standard output.
 * Print, PrintLine and PutChar all pass through Emit, which appends to console_sink when one is
 * set and otherwise to console_pending. Pending bytes wait until 4096 have gathered or
 * FlushConsole is called, so a short prompt needs a flush to be seen.
 */
#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform_state.h"

namespace {

constexpr std::size_t kFlushThreshold = 4096;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // May take fewer bytes than asked, so the loop goes on with the rest.
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // standard output is gone: nothing more can be said
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void Emit(const char* data, std::size_t size) {
  PlatformState& p = Platform();
  if (p.console_sink != nullptr) {
    p.console_sink->append(data, size);
    return;
  }
  p.console_pending.append(data, size);
  if (p.console_pending.size() >= kFlushThreshold) FlushConsole();
}

}  // namespace

void Print(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  // The length leaves out the closing zero: 1023 characters still fit, 1024 do not.
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    Emit(buffer, static_cast<std::size_t>(length));
    return;
  }
  // Long texts (a comment of up to 4095 bytes) take a second, exact round.
  std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
  // The first vsnprintf used up args, so the list is started again.
  va_start(args, format);
  std::vsnprintf(long_text.data(), long_text.size(), format, args);
  va_end(args);
  Emit(long_text.data(), static_cast<std::size_t>(length));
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
  PlatformState& p = Platform();
  if (p.console_pending.empty()) return;
  WriteAll(STDOUT_FILENO, p.console_pending.data(), p.console_pending.size());
  // Cleared even after a failed write, so lost text is not sent again.
  p.console_pending.clear();
}
