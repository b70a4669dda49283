/*
 * Settles how many colours to draw with, and maps the 16 screen colours to xterm indices. A child
 * tmux process prints its client's features, ClientRgbFromAnswer and FeaturesHaveRgb reduce that
 * text to yes, no or unknown, and ChooseColours weighs it against the terminal's description.
 * Separately, ScreenColours256 stores one index for each screen colour; XtermColourRgb gives the
 * index its RGB value, both during the search in Set and later in StandIn. Set has to run before
 * the indices mean anything, as they start at zero.
 */
#include "platform/present/terminal_colours.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kGreyCount = 24;

int Red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int Green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// The squared distance of two colours, the greens counting most and the
// blues least, as the eye weighs them.
int Distance(uint32_t a, uint32_t b) {
  int r = Red(a) - Red(b);
  int g = Green(a) - Green(b);
  int bl = Blue(a) - Blue(b);
  // The weights sum to 9, so the largest result, black against white, is 9 * 255 * 255 = 585225,
  // well within an int.
  return 3 * r * r + 4 * g * g + 2 * bl * bl;
}

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

Multiplexer DetectMultiplexer() {
  const char* term = std::getenv("TERM");
  // tmux is tested first because TERM inside it may also begin with "screen"; with TMUX set and
  // TERM=screen-256color the answer must still be kTmux.
  if (std::getenv("TMUX") != nullptr || StartsWith(term, "tmux")) return Multiplexer::kTmux;
  if (std::getenv("STY") != nullptr || StartsWith(term, "screen")) return Multiplexer::kScreen;
  return Multiplexer::kNone;
}

bool FeaturesHaveRgb(const std::string& features) {
  std::size_t start = 0;
  // The last feature ends at the end of the text, which puts start at size + 1 and ends the loop;
  // start == size is still a valid, empty feature, as after a closing comma.
  while (start <= features.size()) {
    std::size_t end = features.find(',', start);
    if (end == std::string::npos) end = features.size();
    std::string feature = features.substr(start, end - start);
    // tmux ends its printed line with a newline, so "256,RGB\n" would otherwise give "RGB\n" as
    // its last feature and not match.
    while (!feature.empty() && (feature.back() == '\n' || feature.back() == ' ')) {
      feature.pop_back();
    }
    if (feature == "RGB") return true;
    start = end + 1;
  }
  return false;
}

std::optional<bool> ClientRgbFromAnswer(const std::string& answer) {
  std::size_t colon = answer.find(':');
  // A colon at position 0 means that the client name came out empty.
  if (colon == std::string::npos || colon == 0) return std::nullopt;  // no client
  return FeaturesHaveRgb(answer.substr(colon + 1));
}

std::optional<bool> AskTmuxClientRgb(int timeout_milliseconds) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not carry close-on-exec, so it stays open in tmux while both
  // original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> arguments = {"tmux", "display-message", "-p"};
  if (const char* pane = std::getenv("TMUX_PANE"); pane != nullptr && pane[0] != '\0') {
    arguments.insert(arguments.end(), {"-t", pane});
  }
  arguments.push_back("#{client_name}:#{client_termfeatures}");
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must not change or grow until the
  // spawn is done.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int spawned = posix_spawnp(&child, "tmux", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before reading: while it is open, read would never report the
  // end of the output.
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    return std::nullopt;
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  std::string answer;
  bool ended = false;
  // Only the end of the output or a read error sets `ended`; running out of time or reaching 4096
  // bytes leaves it false, and the partial answer is then dropped.
  while (!ended && answer.size() < 4096) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd request{pipe_ends[0], POLLIN, 0};
    int ready = poll(&request, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[256];
    ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  // A child that may still be running is killed first, so that waitpid, which has no time limit,
  // does not hold up the caller; the wait also keeps it from staying a zombie.
  if (!ended) kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ClientRgbFromAnswer(answer);
}

TerminalColours ChooseColours(Multiplexer multiplexer, TerminalColours described,
                              std::optional<bool> tmux_client_rgb) {
  switch (multiplexer) {
    case Multiplexer::kTmux:
      if (tmux_client_rgb.has_value()) {
        if (*tmux_client_rgb) return TerminalColours::kDirect;
        // A client without RGB lowers only kDirect, to k256; k16 and kNone stay as described.
        return described == TerminalColours::kDirect ? TerminalColours::k256 : described;
      }
      return described;
    case Multiplexer::kScreen:
      // GNU screen passes on no 24-bit colour of its own accord.
      return described == TerminalColours::kDirect ? TerminalColours::k256 : described;
    case Multiplexer::kNone:
      break;
  }
  return described;
}

uint32_t XtermColourRgb(int index) {
  if (index >= kGreyStart) {
    // The ramp runs from 8 at index 232 to 238 at index 255 and has neither pure black nor pure
    // white.
    uint32_t level = static_cast<uint32_t>(8 + 10 * (index - kGreyStart));
    return (level << 16) | (level << 8) | level;
  }
  // The cube index is 36 * r + 6 * g + b, each a step from 0 to 5. Index 110 gives 94, so steps 2,
  // 3, 4 and the colour 0x87AFD7. Indices below 16 are taken as 16, black.
  int cube = std::max(index, kCubeStart) - kCubeStart;
  return (static_cast<uint32_t>(kCubeLevels[cube / 36]) << 16) |
         (static_cast<uint32_t>(kCubeLevels[(cube / 6) % 6]) << 8) |
         static_cast<uint32_t>(kCubeLevels[cube % 6]);
}

void ScreenColours256::Set(const uint32_t (&colours)[16]) {
  for (int i = 0; i < 16; ++i) {
    bool grey = Red(colours[i]) == Green(colours[i]) && Green(colours[i]) == Blue(colours[i]);
    int end = grey ? kGreyStart + kGreyCount : kGreyStart;
    int best = kCubeStart;
    int best_distance = -1;
    for (int index = kCubeStart; index < end; ++index) {
      uint32_t entry = XtermColourRgb(index);
      bool entry_grey = Red(entry) == Green(entry) && Green(entry) == Blue(entry);
      // For the dark blue 0x000020, black is at distance 2048 and 0x00005F at 7938; with black
      // passed over, index 17 wins and the colour stays blue.
      if (entry_grey && !grey) continue;  // the cube's own greys stand for greys only
      int distance = Distance(colours[i], entry);
      // The strict comparison keeps the lowest index when two entries are equally near.
      if (best_distance < 0 || distance < best_distance) {
        best = index;
        best_distance = distance;
      }
    }
    indices_[i] = best;
  }
}
