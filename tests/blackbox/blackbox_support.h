// Running the real miruka binary and the programs beside it. Every process a
// test starts leads a process group of its own and has a deadline: once it
// passes, the whole group is killed, whatever the test is doing then, and the
// test fails with a message naming the command. A hung viewer costs its
// test the deadline, never the suite.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "screen_png.h"

using std::chrono::milliseconds;

// The deadline of a process when the test names none: far beyond what any
// run of the tests takes in a sanitizer build on a busy machine.
constexpr milliseconds kProcessDeadline(20000);

// The strings as the null-ended array of pointers that exec and
// posix_spawn take; valid while `strings` is unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings);

// The test process's environment with `overrides` ("NAME=value") put in
// place of the variables of the same name; "NAME" alone removes it. A later
// override of a name replaces an earlier one.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// Checks `condition` every `step` until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, milliseconds limit,
               milliseconds step = milliseconds(50));

// Where a child's standard input comes from. kTerminal: a pseudo-terminal of
// the test's own is the child's standard input, output and error and its
// controlling terminal, the child leading a session of its own (as a login
// shell does); what it writes comes to output(), Write types into it.
enum class ChildInput { kNone, kPipe, kTerminal };

// A program running beside the test. Standard output and standard error go
// to pipes that are read while the test waits; standard input is a pipe the
// test writes to, /dev/null or a terminal. The destructor kills the child's
// process group and reaps the child, so no test leaves one behind.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               bool input_pipe = false, milliseconds deadline = kProcessDeadline);
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               ChildInput input, milliseconds deadline = kProcessDeadline);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || reaped_; }
  pid_t pid() const { return pid_; }
  void Write(const std::string& bytes);
  void CloseInput();
  // Waits at most `limit` for the end; false (the test failed, the group
  // killed) when it did not end in time.
  bool Wait(milliseconds limit);
  // Reads what the child has written so far without waiting.
  void Drain();
  // One read of each of its outputs, for a test that must see a text before
  // the child goes much further: reading all there is could follow a child
  // that writes fast to its end.
  void DrainOnce();
  bool running();
  int exit_code() const { return exit_code_; }  // -1 after a signal
  int end_signal() const { return end_signal_; }  // the signal that ended it, else 0
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  // The terminal's modes as the child's side of it has them now, and as
  // they were before the child started (kTerminal); false without one.
  bool TerminalModes(termios& modes) const;
  bool TerminalModesAtStart(termios& modes) const;
  const std::string& command() const { return command_; }

 private:
  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             ChildInput input, milliseconds deadline);
  void Reap();  // of a child that has ended
  void KillAndReap();

  std::string command_;
  milliseconds deadline_;
  pid_t pid_ = -1;
  int watch_ = -1;  // its deadline in DeadlineWatch
  bool reaped_ = false;
  int input_ = -1;
  int output_pipe_ = -1;
  int error_pipe_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's master side
  termios modes_at_start_{};
  std::string output_;
  std::string errors_;
  int exit_code_ = -1;
  int end_signal_ = 0;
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

// A run of the viewer, or of a shell that ends by running it: RunBounded
// with `deadline`, except that once a process of the same test has hung it
// is not started and fails at once.
BoundedRun RunViewerBounded(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, const std::string& input,
                            milliseconds deadline = kProcessDeadline);

// Encodes `pnm` (a PGM or PPM) with cjpeg into `jpeg_path`, through files:
// a large picture through pipes could fill both at once. false on failure.
bool EncodeJpegFile(const std::string& pnm, const std::string& jpeg_path,
                    const std::vector<std::string>& options);

// A greyscale picture 1120 pixels wide and `height` rows high, as PGM bytes,
// for the tests that act while the viewer is still drawing: a stripe pattern
// that every band changes.
std::string TallGreyPicture(int height);

struct BlackBoxRun {
  std::string output;
  int exit_code;
  ScreenPng screen;  // ok == false when no screen file was written
};

// Runs miruka in `dir` (its screen file is dir/screen.png) with `keys` as
// standard input and no presenter; what it writes to standard error is
// passed on to the test's.
BlackBoxRun RunMiruka(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& keys = "\x1b", const std::vector<std::string>& env = {},
                      milliseconds deadline = kProcessDeadline);

// Starts miruka in `dir` with the environment of RunMiruka, PATH and the
// sanitizers' options, and `env` (nothing else is inherited),
// its standard streams as `actions` sets them (the change of folder is added
// to them); its process id, or -1 when it cannot be started.
pid_t SpawnMiruka(const TempDir& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, posix_spawn_file_actions_t* actions);

// How many times `needle` occurs in `text`.
int CountOf(const std::string& text, const std::string& needle);

// The registers of a screen file as 16 x 3 levels 0 to 15.
std::vector<int> RegisterLevels(const ScreenPng& screen);
