/*
 * Finds out which graphics a terminal can draw by writing queries to it and reading the replies
 * from the same descriptor. QueryTerminalGraphics collects bytes until FindDeviceAttributes sees a
 * complete device attributes reply, the size limit is reached or time runs out, and
 * ParseGraphicsAnswer then judges the whole text. The device attributes query goes last, so its
 * reply also marks the point after which no kitty reply is expected.
 */
#include "platform/present/terminal_query.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/posix_io.h"
#include "platform/os/terminal_modes.h"

namespace {

// A 1 x 1 RGB image that is only checked (a=q), never stored or shown.
constexpr char kKittyQuery[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
constexpr char kKittyAnswerStart[] = "\033_Gi=31;";
constexpr char kDeviceAttributesQuery[] = "\033[c";
constexpr char kDeviceAttributesStart[] = "\033[?";
constexpr int kSixelAttribute = 4;
constexpr std::size_t kMaxAnswer = 512;

// Where the first complete DA1 answer starts, with its parameters; npos when
// there is none yet.
std::size_t FindDeviceAttributes(const std::string& answer, std::string* parameters) {
  std::size_t start = answer.find(kDeviceAttributesStart);
  while (start != std::string::npos) {
    std::size_t first = start + std::strlen(kDeviceAttributesStart);
    std::size_t end = first;
    // Other replies may share this start: in "\033[?1u\033[?62;4c" the first stops at 'u' and is
    // passed over, and the second yields "62;4". A reply cut off before its 'c' does not count
    // yet.
    while (end < answer.size() &&
           ((answer[end] >= '0' && answer[end] <= '9') || answer[end] == ';')) {
      ++end;
    }
    if (end < answer.size() && answer[end] == 'c') {
      *parameters = answer.substr(first, end - first);
      return start;
    }
    start = answer.find(kDeviceAttributesStart, start + 1);
  }
  return std::string::npos;
}

// Whether one of the ";"-separated numbers is `attribute`.
bool HasAttribute(const std::string& parameters, int attribute) {
  int value = 0;
  // Tells an empty parameter from a written 0.
  bool digits = false;
  for (std::size_t i = 0; i <= parameters.size(); ++i) {
    if (i == parameters.size() || parameters[i] == ';') {
      if (digits && value == attribute) return true;
      value = 0;
      digits = false;
    } else if (value < 10000) {
      // Growth stops once the value has five digits, so a long run of digits cannot overflow the
      // int.
      value = value * 10 + (parameters[i] - '0');
      digits = true;
    }
  }
  return false;
}

void WriteQuery(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

}  // namespace

TerminalGraphics ParseGraphicsAnswer(const std::string& answer) {
  TerminalGraphics graphics;
  std::string parameters;
  std::size_t attributes_at = FindDeviceAttributes(answer, &parameters);
  if (attributes_at == std::string::npos) return graphics;
  graphics.answered = true;
  graphics.sixel = HasAttribute(parameters, kSixelAttribute);
  // The kitty answer comes before the DA1 answer: the terminal answers in order.
  std::size_t kitty_at = answer.find(kKittyAnswerStart);
  if (kitty_at != std::string::npos && kitty_at < attributes_at) {
    // A kitty reply carrying an error text instead of "OK" leaves kitty false.
    graphics.kitty = answer.compare(kitty_at + std::strlen(kKittyAnswerStart), 2, "OK") == 0;
  }
  return graphics;
}

TerminalGraphics QueryTerminalGraphics(int fd, bool ask_kitty, int timeout_milliseconds) {
  if (!EnterRawInput(fd)) return TerminalGraphics{};
  if (ask_kitty) WriteQuery(fd, kKittyQuery);
  // The reply comes without a newline, so input read line by line would not deliver it.
  WriteQuery(fd, kDeviceAttributesQuery);
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  std::string answer;
  std::string parameters;
  // The whole text is searched again after each read, since a reply may arrive in pieces. The
  // limit is checked before reading, so the text can end up to 127 bytes above it.
  while (answer.size() < kMaxAnswer &&
         FindDeviceAttributes(answer, &parameters) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd request{fd, POLLIN, 0};
    int ready = poll(&request, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A hang-up or error without readable data ends the wait too.
    if (ready <= 0 || (request.revents & POLLIN) == 0) break;
    char chunk[128];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  TerminalGraphics graphics = ParseGraphicsAnswer(answer);
  // An answer that comes after the wait must not be read as keys.
  if (!graphics.answered) tcflush(fd, TCIFLUSH);
  // Each way out of the loop leads here, so raw input is left whether or not an answer came.
  LeaveRawInput();
  return graphics;
}
