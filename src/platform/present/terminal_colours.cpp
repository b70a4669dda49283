/*
 * Works out how many colours a terminal shows and which palette entries stand in for the 16 screen
 * colours. Environment variables tell the multiplexer and the system colours; for tmux, a
 * short-lived child process can be asked about its client, and ChooseColours weighs that answer
 * against the described colours. StandInPaletteOf turns the result into a range of palette
 * indices, in which ScreenColourStandIns::Set finds the nearest entry for each colour by the
 * CIEDE2000 difference of CIELAB values. An empty optional means that tmux gave no usable answer,
 * which is not the same as false.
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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// POSIX leaves this declaration to the program. The child gets the whole environment, TMUX
// included, by which tmux finds its server.
extern char** environ;

namespace {

// The steps are uneven: 95 from the first level to the second, then 40 each. An index is 16 + 36 *
// red + 6 * green + blue, with each level 0 to 5.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;

int Red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int Green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }
bool IsGrey(uint32_t rgb) { return Red(rgb) == Green(rgb) && Green(rgb) == Blue(rgb); }

// xterm's documented defaults of the 16 system colours.
constexpr uint32_t kXtermSystemColours[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
// The Linux console's defaults (the VGA text colours).
constexpr uint32_t kLinuxSystemColours[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * kPi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / kPi; }

// An sRGB channel 0 to 255 as linear light 0 to 1.
double LinearOf(int channel) {
  double c = channel / 255.0;
  // Channels up to 10 (10/255 = 0.0392) fall on the straight part, 11 (0.0431) and above on the
  // curve.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIELAB's f(t), the cube root with its linear part near 0.
double LabCurve(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  // Both branches meet at t = (6/29)^3 with the value 6/29, so the curve has no jump there.
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

// The hue angle of (a, b) in degrees, 0 to 360; 0 for no chroma.
double HueOf(double a, double b) {
  if (a == 0 && b == 0) return 0;
  double hue = Degrees(std::atan2(b, a));
  // atan2 gives -180 to 180 degrees; a negative angle moves up a turn, so -90 becomes 270.
  return hue < 0 ? hue + 360 : hue;
}

// CIEDE2000's factor for the chroma C: sqrt(C^7 / (C^7 + 25^7)).
double ChromaWeight(double chroma) {
  // Near 0 for greys, 0.707 at chroma 25 and close to 1 for strong colours.
  double c7 = std::pow(chroma, 7);
  return std::sqrt(c7 / (c7 + std::pow(25.0, 7)));
}

// Takes nullptr as no match, so the result of getenv can be passed straight in.
bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

Multiplexer DetectMultiplexer() {
  const char* term = std::getenv("TERM");
  // tmux has to be looked for first: inside it TERM may well begin with "screen", and STY may be
  // inherited from an outer GNU screen.
  if (std::getenv("TMUX") != nullptr || StartsWith(term, "tmux")) return Multiplexer::kTmux;
  if (std::getenv("STY") != nullptr || StartsWith(term, "screen")) return Multiplexer::kScreen;
  return Multiplexer::kNone;
}

// Compares whole items between commas, in exact case. In "256,RGB\n" the last item loses its line
// end and matches. The loop also looks at an empty last item and ends when start passes the size.
bool FeaturesHaveRgb(const std::string& features) {
  std::size_t start = 0;
  while (start <= features.size()) {
    std::size_t end = features.find(',', start);
    if (end == std::string::npos) end = features.size();
    std::string feature = features.substr(start, end - start);
    while (!feature.empty() && (feature.back() == '\n' || feature.back() == ' ')) {
      feature.pop_back();
    }
    if (feature == "RGB") return true;
    start = end + 1;
  }
  return false;
}

// "/dev/pts/3:256,RGB" gives true. A client with an empty feature list gives false, while an empty
// client name gives nullopt, as nothing is then known.
std::optional<bool> ClientRgbFromAnswer(const std::string& answer) {
  std::size_t colon = answer.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;  // no client
  return FeaturesHaveRgb(answer.substr(colon + 1));
}

// Runs tmux with its output on a pipe and reads until end of file or the deadline. A failed pipe
// or spawn, a timeout, an exit status other than 0 and an answer of 4096 bytes or more all give
// nullopt.
std::optional<bool> AskTmuxClientRgb(int timeout_milliseconds) {
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its standard
  // output does stay open.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With its input and error output on /dev/null, tmux can neither take keys typed at the terminal
  // nor print a message over the screen.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> arguments = {"tmux", "display-message", "-p"};
  if (const char* pane = std::getenv("TMUX_PANE"); pane != nullptr && pane[0] != '\0') {
    arguments.insert(arguments.end(), {"-t", pane});
  }
  arguments.push_back("#{client_name}:#{client_termfeatures}");
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, which must not change until the spawn is
  // done.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int spawned = posix_spawnp(&child, "tmux", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read would never report end of file, and each question
  // would last until the deadline.
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    return std::nullopt;
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_milliseconds);
  std::string answer;
  bool ended = false;
  while (!ended && answer.size() < 4096) {
    // Each poll gets only the time left to the fixed deadline, so signals or an answer in small
    // pieces cannot stretch the wait.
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
  // A child that has not finished its answer is killed, so the wait below does not last; waiting
  // in either case leaves no zombie.
  if (!ended) kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ClientRgbFromAnswer(answer);
}

SystemColours DetectSystemColours(Multiplexer multiplexer) {
  // Inside a multiplexer TERM describes the multiplexer, and XTERM_VERSION may come from a
  // terminal it was started in earlier.
  if (multiplexer != Multiplexer::kNone) return SystemColours::kUnknown;
  if (StartsWith(std::getenv("TERM"), "linux")) return SystemColours::kLinuxConsole;
  if (std::getenv("XTERM_VERSION") != nullptr) return SystemColours::kXterm;
  return SystemColours::kUnknown;
}

// The tmux answer works both ways: true raises the described colours to direct, false lowers
// direct to 256 and leaves fewer as they are. Without an answer the description stands.
TerminalColours ChooseColours(Multiplexer multiplexer, TerminalColours described,
                              std::optional<bool> tmux_client_rgb) {
  switch (multiplexer) {
    case Multiplexer::kTmux:
      if (tmux_client_rgb.has_value()) {
        if (*tmux_client_rgb) return TerminalColours::kDirect;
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

// Index 196 is cube entry 180, levels 5, 0, 0, so 0xFF0000; index 244 is grey 8 + 10 * 12 = 128,
// so 0x808080. Indices below 16 would give the cube's black; ShownColour looks those up in its own
// tables.
uint32_t XtermColourRgb(int index) {
  if (index >= kGreyStart) {
    uint32_t level = static_cast<uint32_t>(8 + 10 * (index - kGreyStart));
    return (level << 16) | (level << 8) | level;
  }
  int cube = std::max(index, kCubeStart) - kCubeStart;
  return (static_cast<uint32_t>(kCubeLevels[cube / 36]) << 16) |
         (static_cast<uint32_t>(kCubeLevels[(cube / 6) % 6]) << 8) |
         static_cast<uint32_t>(kCubeLevels[cube % 6]);
}

LabColour LabOf(uint32_t rgb) {
  double r = LinearOf(Red(rgb));
  double g = LinearOf(Green(rgb));
  double b = LinearOf(Blue(rgb));
  // CIE XYZ of D65 sRGB, each over the white point's.
  double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  // Needs no divisor, as the white point's Y is 1. White thus gets l = 116 - 16 = 100, and black
  // 116 * 4/29 - 16 = 0.
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  double fx = LabCurve(x);
  double fy = LabCurve(y);
  double fz = LabCurve(z);
  return LabColour{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double Ciede2000(const LabColour& first, const LabColour& second) {
  double mean_chroma =
      (std::hypot(first.a, first.b) + std::hypot(second.a, second.b)) / 2;
  // Stretches a by up to 1.5 near grey and hardly at all for strong colours; chroma and hue are
  // then taken from the stretched values.
  double a_scale = 1 + 0.5 * (1 - ChromaWeight(mean_chroma));
  double a1 = first.a * a_scale;
  double a2 = second.a * a_scale;
  double c1 = std::hypot(a1, first.b);
  double c2 = std::hypot(a2, second.b);
  double h1 = HueOf(a1, first.b);
  double h2 = HueOf(a2, second.b);
  // A colour without chroma has no hue. The hue difference then counts as 0, and mean_h stays the
  // plain sum, which is the other colour's hue since HueOf gives 0 here.
  bool no_hue = c1 * c2 == 0;

  double hue_step = no_hue ? 0 : h2 - h1;
  // Takes the short way round the circle: from 350 to 10 degrees is -340, which becomes 20.
  if (hue_step > 180) hue_step -= 360;
  if (hue_step < -180) hue_step += 360;
  double delta_l = second.l - first.l;
  double delta_c = c2 - c1;
  double delta_h = 2 * std::sqrt(c1 * c2) * std::sin(Radians(hue_step / 2));

  double mean_l = (first.l + second.l) / 2;
  double mean_c = (c1 + c2) / 2;
  double mean_h = h1 + h2;
  if (!no_hue) {
    if (std::fabs(h1 - h2) <= 180) {
      mean_h /= 2;
    } else {
      // Hues more than half a turn apart have their mean across 0: 300 and 50 give (350 + 360) / 2
      // = 355, not 175.
      mean_h = mean_h < 360 ? (mean_h + 360) / 2 : (mean_h - 360) / 2;
    }
  }
  double t = 1 - 0.17 * std::cos(Radians(mean_h - 30)) + 0.24 * std::cos(Radians(2 * mean_h)) +
             0.32 * std::cos(Radians(3 * mean_h + 6)) - 0.20 * std::cos(Radians(4 * mean_h - 63));
  // Matters only around blue: 30 degrees at hue 275, about 11 at 250 or 300. It makes r_t
  // negative, so chroma and hue differences of the same sign partly cancel there.
  double rotation = 30 * std::exp(-std::pow((mean_h - 275) / 25, 2));
  double r_t = -std::sin(Radians(2 * rotation)) * 2 * ChromaWeight(mean_c);
  double l50 = (mean_l - 50) * (mean_l - 50);
  // Lightness differences count in full at a mean of 50 and less towards both ends: at 0 or 100
  // the divisor is about 1.75.
  double s_l = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  double s_c = 1 + 0.045 * mean_c;
  double s_h = 1 + 0.015 * mean_c * t;
  double l_term = delta_l / s_l;
  double c_term = delta_c / s_c;
  double h_term = delta_h / s_h;
  return std::sqrt(l_term * l_term + c_term * c_term + h_term * h_term + r_t * c_term * h_term);
}

// The range runs from the first index up to, but not including, the end. With 256 colours it
// leaves out the 16 system colours, whose values depend on the terminal; kNone and kDirect get the
// same range, so no result is empty.
StandInPalette StandInPaletteOf(TerminalColours colours, SystemColours system) {
  switch (colours) {
    case TerminalColours::k8:
      return StandInPalette{0, 8, system};
    case TerminalColours::k16:
      return StandInPalette{0, 16, system};
    case TerminalColours::k256:
    case TerminalColours::kNone:
    case TerminalColours::kDirect:
      break;
  }
  return StandInPalette{kCubeStart, 256, system};
}

// An unknown system is taken to have xterm's defaults. The index must not be negative.
uint32_t ShownColour(const StandInPalette& palette, int index) {
  if (index >= kCubeStart) return XtermColourRgb(index);
  return palette.system == SystemColours::kLinuxConsole ? kLinuxSystemColours[index]
                                                        : kXtermSystemColours[index];
}

void ScreenColourStandIns::Set(const uint32_t (&colours)[16], const StandInPalette& palette) {
  // The search below compares each of the 16 colours with up to 240 entries, so unchanged input
  // returns early. set_ keeps the first call from being taken for a repeat.
  if (set_ && std::equal(colours, colours + 16, colours_) && palette.first == palette_.first &&
      palette.end == palette_.end && palette.system == palette_.system) {
    return;
  }
  set_ = true;
  std::copy(colours, colours + 16, colours_);
  palette_ = palette;
  std::vector<LabColour> entries;
  std::vector<bool> entry_grey;
  for (int index = palette.first; index < palette.end; ++index) {
    entries.push_back(LabOf(ShownColour(palette, index)));
    entry_grey.push_back(IsGrey(ShownColour(palette, index)));
  }
  for (int i = 0; i < 16; ++i) {
    // A grey stays grey: with few entries, CIEDE2000 (fitted to small
    // differences) can find a strong colour nearer to a mid grey than black
    // or white; among the 256 the nearest to a grey is a grey anyway.
    bool grey = IsGrey(colours[i]);
    LabColour colour = LabOf(colours[i]);
    int best = -1;
    double best_difference = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      // Leaves a grey some entry in every range StandInPaletteOf gives, since each holds at least
      // black.
      if (grey && !entry_grey[e]) continue;
      double difference = Ciede2000(colour, entries[e]);
      // The strict comparison keeps the lowest index when two entries are equally near.
      if (best < 0 || difference < best_difference) {
        best = static_cast<int>(e);
        best_difference = difference;
      }
    }
    // Positions in `entries` count from the range's start: in the 256-colour range 0xFF0000
    // matches position 180, stored as 16 + 180 = 196.
    indices_[i] = palette.first + best;
  }
}
