// Helpers of the tests that look at the viewer as a person sees it: a tmux
// server and an X server of the test's own, and the place of the source
// tree. The programs beside the test run as blackbox_support.h runs them.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "blackbox_support.h"

// Whether a program of this name is on PATH.
bool ProgramAvailable(const std::string& name);

// The source tree's root (where miruka.1 and src/ are).
std::string SourceDir();

// A tmux server on a socket of its own (tmux -L), with one session of the
// given size running `shell_command`; killed with everything in it when the
// object goes.
class TmuxSession {
 public:
  TmuxSession(int columns, int rows, const std::string& shell_command,
              const std::vector<std::string>& environment);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // The pane's text (UTF-8); with `history`, the scrollback above it too.
  std::string Capture(bool history = false);
  // A tmux format expanded for the pane, e.g. "#{alternate_on}".
  std::string Format(const std::string& format);
  void SendKeys(const std::string& keys);
  // The pane's cells with their colours (capture-pane -e).
  std::string CaptureWithColours();
  // The window made this size, as when the terminal showing it is resized.
  void Resize(int columns, int rows);
  // The server's socket name (tmux -L), for a client of the test's own.
  const std::string& socket() const { return socket_; }
  // Any other tmux command to the server (set-hook, new-window ...).
  BoundedRun Command(const std::vector<std::string>& arguments) { return Tmux(arguments); }

 private:
  BoundedRun Tmux(const std::vector<std::string>& arguments);

  std::string socket_;
  std::vector<std::string> environment_;
  bool started_ = false;
};

// An X server of the test's own (Xvfb on a free display number).
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool started() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  // The server ended now by `signal_number`, as when the X session ends
  // under a client; waits until it has gone.
  void End(int signal_number);

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// One terminal cell as a person sees it: the colours and the character.
struct TerminalCell {
  uint32_t foreground;  // 0xRRGGBB
  uint32_t background;
  uint32_t character;
  bool direct;  // the colours were given as 24-bit values (38;2 / 48;2)
  bool indexed;  // ... or as indices of the 256 colours (38;5 / 48;5)
};

// The rows of cells in a capture-pane -e text: SGR colour settings (16,
// 256 and 24-bit forms, xterm's values for the indices) applied to the
// characters that follow them. Default colours count as black on black.
std::vector<std::vector<TerminalCell>> ParseColouredCapture(const std::string& capture);

// How far a picture drawn with symbols is from the screen it shows, in a
// terminal of `columns` x `rows`: over its cells (the canvas the viewer fits
// there, from the top left corner), the mean
// distance in R, G, B (0 to 441) between the screen's mean colour under the
// cell and the cell's colour, its foreground and background mixed by how
// much of the cell the character covers. Cells of box-drawing characters,
// whose share of the cell cannot be told exactly, are left out. -1 when
// there is no picture.
double MeanCellDistance(const std::vector<std::vector<TerminalCell>>& cells, int columns,
                        int rows, int screen_width, int screen_height,
                        const std::vector<uint8_t>& palette, const std::vector<uint8_t>& pixels);

// How many characters of `text` (UTF-8) only a picture drawn with symbols
// puts on the screen: block elements and box drawing, U+2500 to U+259F.
int PictureGlyphs(const std::string& text);
