/*
 * Runs programs for the tests under a time limit and collects what they print, over pipes or a
 * pseudo-terminal. ChildProcess starts the child as leader of its own process group, arms a
 * deadline that kills that group, and gathers output when it is drained or reaped. RunBounded
 * chains start, input, end of input and wait, and the viewer and encoder helpers build on it.
 * SpawnMiruka stands apart: it sets no deadline and leaves the process to its caller. An overrun
 * is recorded as a test failure and remembered, so that RunViewerBounded starts nothing more in
 * that test.
 */
#include "blackbox_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "deadline_watch.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Joins with blanks and without quoting: good for a message, but the bounds between arguments are
// lost.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

std::string Seconds(milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Appends what `fd` has now, or with `once` what one read gives; closes it
// (and sets it to -1) at its end. A terminal's master side ends with EIO
// once the child's side is closed.
void ReadAvailable(int& fd, std::string& sink, bool once = false) {
  // Lets callers drain both streams without asking which is open; a terminal child has no separate
  // error stream.
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sink.append(buffer, static_cast<std::size_t>(got));
      if (once) return;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means that the stream is open but empty for now. End of file and the remaining
    // errors, EIO among them, fall through to the close.
    if (got < 0 && errno == EAGAIN) return;
    close(fd);
    fd = -1;
    return;
  }
}

// A pseudo-terminal's master side (non-blocking) and the name of the other.
bool OpenTerminal(int& master, std::string& child_side) {
  // O_NOCTTY keeps the terminal from becoming the test process's own, and O_CLOEXEC keeps the
  // child from inheriting the master side.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    master = -1;
    return false;
  }
  child_side = name;
  SetNonBlocking(master);
  return true;
}

// The test during which a process hung. Its later viewer runs are not
// started: a test that runs many fails after one deadline, not after each.
const testing::TestInfo* test_with_a_hang = nullptr;

const testing::TestInfo* CurrentTest() {
  return testing::UnitTest::GetInstance()->current_test_info();
}

// ADD_FAILURE does not end the test, so its body runs on; the mark set here is what
// RunViewerBounded checks.
void ReportHang(const std::string& message) {
  test_with_a_hang = CurrentTest();
  ADD_FAILURE() << message;
}

}  // namespace

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used. The closing null ends the list for the spawn calls.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Overrides replace inherited entries by name, and one without '=' only removes its name. With
// {"A=1", "A=2", "B"}, inherited A and B are dropped and A=2 alone is added.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) result.push_back(entry);
  }
  // The last override of a name is the one that counts.
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    bool overridden_later = false;
    for (std::size_t j = i + 1; j < overrides.size(); ++j) {
      overridden_later = overridden_later || name_of(overrides[j]) == name_of(overrides[i]);
    }
    if (!overridden_later && overrides[i].find('=') != std::string::npos) {
      result.push_back(overrides[i]);
    }
  }
  return result;
}

// The condition is tested at least once, even with a limit of 0, and once more after the last
// sleep. The call can therefore outlast the limit by about one step plus the time the condition
// takes.
bool WaitUntil(const std::function<bool()>& condition, milliseconds limit, milliseconds step) {
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

// The flag chooses between a pipe and /dev/null as standard input; a terminal needs the other
// constructor.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, bool input_pipe,
                           milliseconds deadline) {
  Start(argv, environment, input_pipe ? ChildInput::kPipe : ChildInput::kNone, deadline);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, ChildInput input,
                           milliseconds deadline) {
  Start(argv, environment, input, deadline);
}

// Prepares the descriptors, spawns the child and then arms the deadline. Nothing is returned on
// failure: pid_ is set only after a successful spawn.
void ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, ChildInput input,
                         milliseconds deadline) {
  // The setting covers the whole test process, and an ignored signal stays ignored across exec, so
  // the child starts with it too. Write sees a failed write instead of the signal.
  std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  command_ = CommandLine(argv);
  deadline_ = deadline;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  std::string terminal_name;
  if (input == ChildInput::kTerminal) {
    if (!OpenTerminal(terminal_, terminal_name)) return;
    // Read before the spawn, while the child cannot have changed the modes yet.
    tcgetattr(terminal_, &modes_at_start_);
  } else if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  // Without close-on-exec the child would hold its own copy of in[1] and never meet the end of its
  // input. The descriptors made by adddup2 do not carry the flag, so they survive exec.
  if (input == ChildInput::kPipe && pipe2(in, O_CLOEXEC) != 0) return;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (input == ChildInput::kTerminal) {
    // A session leader that opens a terminal without O_NOCTTY takes it as
    // its controlling terminal; the new session is its own process group.
    // The signals a terminal sends reach it with their default actions and
    // unblocked, whatever the test process was started with.
    sigset_t terminal_signals;
    sigemptyset(&terminal_signals);
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) {
      sigaddset(&terminal_signals, signal_number);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &terminal_signals);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // File actions run in the order they are added, after the new session is made; descriptor 0
    // must be open before 1 and 2 are copied from it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal_name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  } else {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 stands for the child's own number, so the later kill(-pid) reaches the child and
    // what it started, but not the test.
    posix_spawnattr_setpgroup(&attributes, 0);
    if (input == ChildInput::kPipe) {
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  }
  // The spawn call wants pointers to non-const characters, hence copies, which live until it has
  // returned.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(env);
  pid_t pid;
  int spawned = posix_spawnp(&pid, arg_pointers[0], &actions, &attributes, arg_pointers.data(),
                             env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (input == ChildInput::kTerminal) {
    // Reading and writing go through descriptors of their own, closed at
    // the end of the output; the modes are asked of terminal_ even then.
    output_pipe_ = fcntl(terminal_, F_DUPFD_CLOEXEC, 0);
    // Closing this copy does not give the child an end of input, because terminal_ still holds the
    // master side open.
    input_ = fcntl(terminal_, F_DUPFD_CLOEXEC, 0);
  } else {
    // The test must give up its write ends, or reading would never reach the end of the output
    // after the child is gone.
    close(out[1]);
    close(err[1]);
    if (input == ChildInput::kPipe) close(in[0]);
    output_pipe_ = out[0];
    error_pipe_ = err[0];
    // Stays -1 when there is no input pipe, which makes Write and CloseInput do nothing.
    input_ = in[1];
    SetNonBlocking(output_pipe_);
    SetNonBlocking(error_pipe_);
  }
  // Checked only after the closes above, so the child's ends are given up in both outcomes; the
  // destructor closes the rest.
  if (spawned != 0) return;
  pid_ = pid;
  // The whole group, so that what the child started goes with it.
  watch_ = DeadlineWatch::Get().Watch(Clock::now() + deadline, [pid, command = command_] {
    // Works on copies of the number and the command, so it needs nothing of the ChildProcess
    // object. The negative number addresses the whole group.
    kill(-pid, SIGKILL);
    std::fprintf(stderr, "blackbox: killed process group %d past its deadline: %s\n",
                 static_cast<int>(pid), command.c_str());
  });
}

// A child still unreaped is ended first, because Reap takes its last output from pipes that are
// closed below.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) KillAndReap();
  CloseInput();
  if (output_pipe_ >= 0) close(output_pipe_);
  if (error_pipe_ >= 0) close(error_pipe_);
  if (terminal_ >= 0) close(terminal_);
}

void ChildProcess::KillAndReap() {
  kill(-pid_, SIGKILL);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped, so its number stays taken until Reap
  // has released the deadline.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  Reap();
}

// A partial write goes on from `sent`. An error other than EINTR drops the rest without a report,
// as when the child has closed its input.
void ChildProcess::Write(const std::string& bytes) {
  std::size_t sent = 0;
  while (input_ >= 0 && sent < bytes.size()) {
    ssize_t wrote = write(input_, bytes.data() + sent, bytes.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void ChildProcess::Drain() {
  ReadAvailable(output_pipe_, output_);
  ReadAvailable(error_pipe_, errors_);
}

// One read from each stream, at most 65536 bytes, so a child that prints without pause cannot hold
// the caller here as it could in Drain.
void ChildProcess::DrainOnce() {
  ReadAvailable(output_pipe_, output_, true);
  ReadAvailable(error_pipe_, errors_, true);
}

// The child must have ended or be about to. The deadline is released before waitpid frees the
// process number; otherwise a late kill could hit an unrelated group that was given the same
// number.
void ChildProcess::Reap() {
  bool killed_at_deadline = DeadlineWatch::Get().Release(watch_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  reaped_ = true;
  // An exit with code 3 gives 3 and signal 0; an end by SIGKILL gives -1 and signal 9.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Takes what was printed between the last drain and the end. The descriptors are non-blocking,
  // so a surviving grandchild that holds a pipe open does not stall this.
  Drain();
  if (killed_at_deadline) {
    ReportHang("`" + command_ + "` ran past its deadline of " + Seconds(deadline_) +
               " and was killed with its process group");
  }
}

// More than a query: the call that finds the child ended also reaps it, which sets the exit code
// and signal and collects the last output.
bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  // Seen ended but not yet reaped: its deadline is released while its
  // number cannot be anyone else's.
  siginfo_t info{};
  // With WNOHANG, waitid gives 0 even when nothing has ended. si_pid is then 0, so the comparison
  // tells the two cases apart.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid_) {
    Reap();
  }
  return pid_ > 0;
}

// True means that the child ended before this call gave up on it. That includes a kill by the
// deadline watch, which shows as exit code -1 and the failure added in Reap.
bool ChildProcess::Wait(milliseconds limit) {
  Clock::time_point deadline = Clock::now() + limit;
  while (running()) {
    if (Clock::now() >= deadline) {
      KillAndReap();
      ReportHang("`" + command_ + "` did not end within " + Seconds(limit) +
                 " and was killed with its process group");
      return false;
    }
    pollfd fds[2] = {{output_pipe_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    // poll passes over descriptors that are already -1. The 20 ms bound lets the loop notice a
    // child that ends, or runs past the limit, without printing anything.
    poll(fds, 2, 20);
    Drain();
  }
  return true;
}

bool ChildProcess::TerminalModes(termios& modes) const {
  return terminal_ >= 0 && tcgetattr(terminal_, &modes) == 0;
}

bool ChildProcess::TerminalModesAtStart(termios& modes) const {
  if (terminal_ < 0) return false;
  modes = modes_at_start_;
  return true;
}

BoundedRun RunBounded(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& input,
                      milliseconds limit) {
  // The limit is used twice: the watch counts it from the start of the child, Wait from its own
  // call.
  ChildProcess child(argv, environment, true, limit);
  if (!child.started()) return BoundedRun{false, -1, "", "cannot run " + argv[0]};
  // No output is read during the write. If the child stops taking input, the watch kills it at the
  // deadline and the write then fails and returns.
  child.Write(input);
  child.CloseInput();
  bool finished = child.Wait(limit);
  return BoundedRun{finished, child.exit_code(), child.output(), child.errors()};
}

bool EncodeJpegFile(const std::string& pnm, const std::string& jpeg_path,
                    const std::vector<std::string>& options) {
  std::string source = jpeg_path + ".pnm";
  {
    // The inner scope closes the stream, which puts the last buffered bytes into the file before
    // cjpeg opens it.
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(pnm.data(), static_cast<std::streamsize>(pnm.size()));
    if (!out) return false;
  }
  std::vector<std::string> argv = {"cjpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-outfile", jpeg_path, source});
  BoundedRun run = RunBounded(argv, EnvironmentWith({}), "", milliseconds(60000));
  std::remove(source.c_str());
  return run.finished && run.exit_code == 0;
}

std::string TallGreyPicture(int height) {
  const int width = 1120;
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  pgm.reserve(pgm.size() + static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // The pattern shifts every three rows: at x = 5, rows 0 to 2 hold 5 and rows 3 to 5 hold 5 ^ 1
    // = 4. The mask keeps one byte, so x = 300 in row 0 gives 44.
    for (int x = 0; x < width; ++x) pgm.push_back(static_cast<char>((x ^ (y / 3)) & 0xFF));
  }
  return pgm;
}

BoundedRun RunViewerBounded(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, const std::string& input,
                            milliseconds deadline) {
  // Outside a test CurrentTest gives null, so without the null check a run there would count as
  // following a hang.
  if (test_with_a_hang != nullptr && test_with_a_hang == CurrentTest()) {
    const std::string command = CommandLine(argv);
    std::string message = "`" + command + "` not started: a process of this test hung";
    ADD_FAILURE() << message;
    return BoundedRun{false, -1, "", message};
  }
  return RunBounded(argv, environment, input, deadline);
}

BlackBoxRun RunMiruka(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& keys, const std::vector<std::string>& env,
                      milliseconds deadline) {
  std::vector<std::string> argv = {MIRUKA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> overrides = {"MIRUKA_SCREEN=" + dir.File("screen.png"),
                                        "MIRUKA_DISPLAY=none"};
  // The caller's entries come last because EnvironmentWith keeps the last override of a name, so
  // they win over the two defaults.
  overrides.insert(overrides.end(), env.begin(), env.end());
  BoundedRun run = RunViewerBounded(argv, EnvironmentWith(overrides), keys, deadline);
  // The result has no field for the error output, so it is passed on to the test's own.
  std::cerr << run.errors;
  return BlackBoxRun{run.output, run.finished ? run.exit_code : -1,
                     ReadScreenPng(dir.File("screen.png"))};
}

// The caller provides initialized file actions, to which a step is added here, and has to wait for
// the returned process itself; -1 means that it was not started.
pid_t SpawnMiruka(const TempDir& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, posix_spawn_file_actions_t* actions) {
  // Added after the caller's own actions, so relative paths in those are still resolved from the
  // test's directory.
  posix_spawn_file_actions_addchdir_np(actions, dir.path().c_str());
  std::vector<std::string> argv = {MIRUKA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = {"MIRUKA_SCREEN=" + dir.File("screen.png"),
                                          "MIRUKA_DISPLAY=none"};
  // The environment is built from nothing; of the test's own variables only these three are handed
  // on, when set.
  for (const char* kept : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(kept)) environment.push_back(std::string(kept) + "=" + value);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> arg_ptrs;
  for (std::string& a : argv) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (std::string& e : environment) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, arg_ptrs[0], actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0) {
    return -1;
  }
  return pid;
}

// Matches do not overlap: "aa" is found once in "aaa". The needle must not be empty, since the
// search moves on by its length.
int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Takes 8-bit palette values back to levels 0 to 15, as 15 * 17 = 255: 136 gives 8. Values in
// between round down, so 250 gives 14.
std::vector<int> RegisterLevels(const ScreenPng& screen) {
  std::vector<int> levels;
  for (uint8_t v : screen.palette) levels.push_back(v / 17);
  return levels;
}
