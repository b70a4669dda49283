/*
 * Gives tests a private terminal and X server, and measures how well the terminal shows a picture.
 * TmuxSession holds no process handle: each operation runs a separate tmux client that finds the
 * server by its socket name. Text from CaptureWithColours goes through ParseColouredCapture, and
 * MeanCellDistance compares the resulting cells with the screen's palette-indexed pixels.
 * VirtualDisplay instead owns its child process from the spawn until End reaps it. A failed start
 * of either shows in started(), which a test should check before using the object.
 */
#include "present_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The process id keeps test programs running at the same time apart, and the atomic counter keeps
// names within one program apart, even across threads. In process 4321 the prefix "t-" gives
// "t-4321-0", then "t-4321-1".
std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

bool ProgramAvailable(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The last entry has no colon after it, so its end is the string's size and the next start lies
  // one past that, which ends the loop. For "/a:/b" start takes the values 0, 3 and 6.
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string candidate = rest.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string SourceDir() {
  std::string file = __FILE__;
  // Cutting at the last "/tests/" keeps a directory of the same name higher up:
  // "/x/tests/y/tests/blackbox/f.cpp" gives "/x/tests/y". The result is relative if the compiler
  // was given a relative path.
  return file.substr(0, file.rfind("/tests/"));
}

TmuxSession::TmuxSession(int columns, int rows, const std::string& shell_command,
                         const std::vector<std::string>& environment)
    : socket_(UniqueName("miruka-test-")), environment_(environment) {
  BoundedRun run = Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y",
                         std::to_string(rows), "sh", "-c", shell_command});
  // The exit code is that of the tmux client, so this says that the session was created, not that
  // shell_command succeeded.
  started_ = run.finished && run.exit_code == 0;
}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

// The socket name keeps these commands away from a tmux server the user already runs, and
// /dev/null as configuration keeps personal settings from changing the results. The constructor
// calls this too, so socket_ and environment_ must be set in its initialiser list.
BoundedRun TmuxSession::Tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunBounded(argv, environment_, "", milliseconds(5000));
}

std::string TmuxSession::Capture(bool history) {
  // -J joins wrapped lines, so a long line can be searched for whole whatever the pane's width.
  std::vector<std::string> arguments = {"capture-pane", "-p", "-J"};
  if (history) arguments.insert(arguments.end(), {"-S", "-"});
  return Tmux(arguments).output;
}

std::string TmuxSession::Format(const std::string& format) {
  std::string value = Tmux({"display-message", "-p", format}).output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The whole string is one argument to tmux: either a single key name such as "Enter", or text
// typed literally. Text followed by a named key takes two calls.
void TmuxSession::SendKeys(const std::string& keys) { Tmux({"send-keys", keys}); }

// No -J here, unlike in Capture: a line of the result must stay one row of the pane, because
// MeanCellDistance takes the line number as the cell's row.
std::string TmuxSession::CaptureWithColours() { return Tmux({"capture-pane", "-p", "-e"}).output; }

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

namespace {

constexpr uint32_t kXtermSixteen[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// 16 to 231 form a 6x6x6 colour cube and 232 to 255 a grey ramp. Index 208 is cube 192, with
// digits 5, 2, 0, so 0xFF8700; index 244 is grey level 128, so 0x808080. A negative index counts
// as 0.
uint32_t XtermIndexRgb(int index) {
  if (index < 16) return kXtermSixteen[std::max(index, 0)];
  if (index >= 232) {
    uint32_t level = static_cast<uint32_t>(8 + 10 * (index - 232));
    return (level << 16) | (level << 8) | level;
  }
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  int cube = index - 16;
  return (static_cast<uint32_t>(kLevels[cube / 36]) << 16) |
         (static_cast<uint32_t>(kLevels[(cube / 6) % 6]) << 8) |
         static_cast<uint32_t>(kLevels[cube % 6]);
}

// How much of a cell a character covers: block elements and a space
// exactly; -1 for others (box drawing), whose share cannot be told.
double Coverage(uint32_t c) {
  if (c == ' ' || c == 0) return 0.0;
  if (c == 0x2580 || c == 0x2590 || c == 0x2592 || c == 0x259A || c == 0x259E) return 0.5;
  // Lower blocks grow with the code point (U+2584 is 4/8), while the left blocks below shrink
  // (U+2589 is 7/8, U+258F is 1/8). Only the share matters, not which part of the cell is filled.
  if (c >= 0x2581 && c <= 0x2587) return (c - 0x2580) / 8.0;
  if (c == 0x2588) return 1.0;
  if (c >= 0x2589 && c <= 0x258F) return (0x2590 - c) / 8.0;
  if (c == 0x2591) return 0.25;
  if (c == 0x2593) return 0.75;
  if (c == 0x2594 || c == 0x2595) return 0.125;
  if (c == 0x2596 || c == 0x2597 || c == 0x2598 || c == 0x259D) return 0.25;
  if (c == 0x2599 || c == 0x259B || c == 0x259C || c == 0x259F) return 0.75;
  return -1;
}

}  // namespace

// One pen carries the current colours through the whole text, across newlines too, and each
// character stores a copy of it. The grid starts with one empty row, so a text ending in a newline
// yields an empty last row.
std::vector<std::vector<TerminalCell>> ParseColouredCapture(const std::string& capture) {
  std::vector<std::vector<TerminalCell>> rows(1);
  TerminalCell pen{0, 0, ' ', false, false};
  for (std::size_t i = 0; i < capture.size();) {
    auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (byte == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < capture.size() && (std::isdigit(static_cast<unsigned char>(capture[end])) ||
                                      capture[end] == ';' || capture[end] == ':')) {
        ++end;
      }
      if (end < capture.size() && capture[end] == 'm') {
        std::vector<int> values;
        std::string number;
        // The loop runs up to and including the final 'm', which closes the last number. An empty
        // field counts as 0, so a bare "ESC[m" becomes a reset.
        for (std::size_t k = i + 2; k <= end; ++k) {
          if (k == end || capture[k] == ';' || capture[k] == ':') {
            values.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
          } else {
            number.push_back(capture[k]);
          }
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
          int v = values[k];
          // An extended colour uses up its parameters: 38;2;255;128;0 sets the foreground to
          // 0xFF8000 and skips four values. Otherwise the closing 0 would be read as a reset.
          bool extended = (v == 38 || v == 48) && k + 1 < values.size();
          uint32_t* target = v == 38 ? &pen.foreground : &pen.background;
          if (extended && values[k + 1] == 5 && k + 2 < values.size()) {
            *target = XtermIndexRgb(values[k + 2]);
            pen.indexed = true;
            k += 2;
          } else if (extended && values[k + 1] == 2 && k + 4 < values.size()) {
            *target = (static_cast<uint32_t>(values[k + 2] & 0xFF) << 16) |
                      (static_cast<uint32_t>(values[k + 3] & 0xFF) << 8) |
                      static_cast<uint32_t>(values[k + 4] & 0xFF);
            pen.direct = true;
            k += 4;
          } else if (v == 0) {
            // Also clears direct and indexed, which otherwise stay set for the following cells,
            // even after 39 or 49.
            pen = TerminalCell{0, 0, ' ', false, false};
          } else if (v >= 30 && v <= 37) {
            pen.foreground = kXtermSixteen[v - 30];
          } else if (v >= 90 && v <= 97) {
            pen.foreground = kXtermSixteen[v - 90 + 8];
          } else if (v >= 40 && v <= 47) {
            pen.background = kXtermSixteen[v - 40];
          } else if (v >= 100 && v <= 107) {
            pen.background = kXtermSixteen[v - 100 + 8];
          } else if (v == 39) {
            pen.foreground = 0;
          } else if (v == 49) {
            pen.background = 0;
          }
        }
        i = end + 1;
        continue;
      }
      i = end;
      continue;
    }
    // The lead byte gives the length and the top bits, and each later byte adds six more: E2 96 88
    // goes 0x2, 0x96, 0x2588. A character cut off at the end of the text stops the inner loop
    // early.
    uint32_t character = byte;
    std::size_t length = 1;
    if (byte >= 0xF0) {
      character = byte & 0x07u;
      length = 4;
    } else if (byte >= 0xE0) {
      character = byte & 0x0Fu;
      length = 3;
    } else if (byte >= 0xC0) {
      character = byte & 0x1Fu;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < capture.size(); ++k) {
      character = (character << 6) | (static_cast<unsigned char>(capture[i + k]) & 0x3Fu);
    }
    i += length;
    TerminalCell cell = pen;
    cell.character = character;
    rows.back().push_back(cell);
  }
  return rows;
}

// pixels holds one palette index per pixel, row by row, at least screen_width * screen_height of
// them; palette holds three bytes, R, G, B, for each index used.
double MeanCellDistance(const std::vector<std::vector<TerminalCell>>& cells, int columns,
                        int rows, int screen_width, int screen_height,
                        const std::vector<uint8_t>& palette, const std::vector<uint8_t>& pixels) {
  if (screen_width <= 0 || screen_height <= 0 || columns <= 0 || rows <= 1) return -1;
  // The canvas as the viewer fits it: the last row free, cells twice as
  // tall as wide, the screen's shape kept.
  const int free_rows = rows - 1;
  // For a 640x400 screen this is 3.2. In 80x25, 24 free rows allow 76.8 columns, so the picture is
  // 77x24; with 60 columns the width limits it to 60x19.
  const double shape = 2.0 * screen_width / screen_height;  // cells across per cell down
  int cols = columns;
  int picture_rows = free_rows;
  if (columns > free_rows * shape) {
    cols = static_cast<int>(std::lround(free_rows * shape));
  } else {
    picture_rows = static_cast<int>(std::lround(columns / shape));
  }
  std::vector<const std::vector<TerminalCell>*> picture;
  for (int r = 0; r < picture_rows && r < static_cast<int>(cells.size()); ++r) {
    picture.push_back(&cells[static_cast<std::size_t>(r)]);
  }
  if (picture.empty() || cols <= 0) return -1;
  const int picture_count = static_cast<int>(picture.size());
  double total = 0;
  long counted = 0;
  for (int r = 0; r < picture_count; ++r) {
    int y0 = r * screen_height / picture_count;
    // Each block ends where the next begins, so 400 pixels over 24 rows split as 0-16, 16-33 and
    // so on. The max keeps at least one pixel per block when there are more cells than pixels, so
    // count is never zero.
    int y1 = std::max(y0 + 1, (r + 1) * screen_height / picture_count);
    for (int c = 0; c < cols; ++c) {
      int x0 = c * screen_width / cols;
      int x1 = std::max(x0 + 1, (c + 1) * screen_width / cols);
      double sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          uint8_t index = pixels[static_cast<std::size_t>(y) * screen_width + x];
          // Colours are averaged after the palette lookup, since a mean of indices would mean
          // nothing.
          for (int g = 0; g < 3; ++g) sum[g] += palette[index * 3u + g];
        }
      }
      double count = static_cast<double>(y1 - y0) * (x1 - x0);
      const std::vector<TerminalCell>& row = *picture[r];
      // A captured row may be shorter than the picture; its missing cells count as black blanks
      // and still enter the mean.
      TerminalCell cell = c < static_cast<int>(row.size()) ? row[c]
                                                          : TerminalCell{0, 0, ' ', false, false};
      double cover = Coverage(cell.character);
      if (cover < 0) continue;
      ++counted;
      double squared = 0;
      for (int g = 0; g < 3; ++g) {
        int shift = 16 - 8 * g;
        double shown = cover * ((cell.foreground >> shift) & 0xFF) +
                       (1 - cover) * ((cell.background >> shift) & 0xFF);
        double d = shown - sum[g] / count;
        squared += d * d;
      }
      total += std::sqrt(squared);
    }
  }
  return counted > 0 ? total / static_cast<double>(counted) : -1;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
  int ready[2];
  if (pipe(ready) != 0) return;
  // Only the read end is closed on exec. Xvfb must inherit the write end under the very number
  // passed to -displayfd.
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten", "tcp", "-noreset"};
  std::vector<char*> arg_pointers = Pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, arg_pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, the read below sees end of file as soon as Xvfb exits, instead
  // of waiting out the deadline.
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    return;
  }
  // Stored before the wait, so the destructor ends the server even if no display number arrives.
  pid_ = pid;
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  Clock::time_point deadline = Clock::now() + milliseconds(10000);
  // The number may come in pieces, and only the newline shows it is complete: "99\n" becomes
  // ":99". Without it name_ stays empty and started() is false.
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd request{ready[0], POLLIN, 0};
    if (poll(&request, 1, 100) <= 0) continue;
    char chunk[32];
    ssize_t got = read(ready[0], chunk, sizeof chunk);
    if (got <= 0) break;
    number.append(chunk, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  const std::size_t end = number.find('\n');
  if (end != std::string::npos) {
    name_ = std::string(1, ':') + number.substr(0, end);
  }
}

VirtualDisplay::~VirtualDisplay() { End(SIGTERM); }

void VirtualDisplay::End(int signal_number) {
  if (pid_ <= 0) return;
  pid_t pid = pid_;
  // Cleared before the signal, so a second call, such as the destructor's after a test's own End,
  // does nothing and cannot hit a reused process id. name_ is kept, so started() stays true.
  pid_ = -1;
  kill(pid, signal_number);
  int status;
  Clock::time_point deadline = Clock::now() + milliseconds(3000);
  // Zero means the child still runs. After three seconds SIGKILL follows, and the blocking waitpid
  // reaps the child so that no zombie remains.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

int PictureGlyphs(const std::string& text) {
  int count = 0;
  // Writing the bound as i + 2 avoids unsigned wrap-around on texts shorter than three bytes and
  // leaves out a character cut off at the end. Stepping by single bytes counts nothing twice, as
  // 0xE2 is never a continuation byte in UTF-8.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    auto b0 = static_cast<unsigned char>(text[i]);
    auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xE2 && (b1 == 0x94 || b1 == 0x95 || b1 == 0x96)) ++count;
  }
  return count;
}
