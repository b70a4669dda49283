// Helpers of the tests that look at the viewer as a person sees it: programs
// run beside the test with a bound on every wait, a tmux server and an X
// server of the test's own, and the place of the source tree.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using std::chrono::milliseconds;

// The test process's environment with `overrides` ("NAME=value") put in
// place of the variables of the same name; "NAME" alone removes it. A later
// override of a name replaces an earlier one.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// Whether a program of this name is on PATH.
bool ProgramAvailable(const std::string& name);

// The source tree's root (where miruka.1 and src/ are).
std::string SourceDir();

// Checks `condition` every `step` until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, milliseconds limit,
               milliseconds step = milliseconds(50));

// A program running beside the test. Standard output and standard error go
// to pipes that are read while the test waits; standard input is a pipe the
// test writes to, or /dev/null. The destructor kills and reaps a child that
// is still running, so no test leaves one behind.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               bool input_pipe = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Write(const std::string& bytes);
  void CloseInput();
  // Waits at most `limit` for the end; false (and the child killed) when it
  // did not end in time.
  bool Wait(milliseconds limit);
  // Reads what the child has written so far without waiting.
  void Drain();
  bool running();
  int exit_code() const { return exit_code_; }  // -1 after a signal
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  void Reap(int status);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_pipe_ = -1;
  int error_pipe_ = -1;
  std::string output_;
  std::string errors_;
  int exit_code_ = -1;
};

struct BoundedRun {
  bool finished;  // false: killed when the limit passed
  int exit_code;
  std::string output;
  std::string errors;
};

BoundedRun RunBounded(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& input,
                      milliseconds limit = milliseconds(10000));

// Encodes `pnm` (a PGM or PPM) with cjpeg into `jpeg_path`, through files:
// a large picture through pipes could fill both at once. false on failure.
bool EncodeJpegFile(const std::string& pnm, const std::string& jpeg_path,
                    const std::vector<std::string>& options);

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

// A greyscale picture 1120 pixels wide and `height` rows high, as PGM bytes,
// for the tests that act while the viewer is still drawing: a stripe pattern
// that every band changes.
std::string TallGreyPicture(int height);
