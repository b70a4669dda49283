#include "present_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Appends what `fd` has now; closes it (and sets it to -1) at its end.
void ReadAvailable(int& fd, std::string& sink) {
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sink.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    close(fd);
    fd = -1;
    return;
  }
}

std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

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

bool ProgramAvailable(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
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
  return file.substr(0, file.rfind("/tests/"));
}

bool WaitUntil(const std::function<bool()>& condition, milliseconds limit, milliseconds step) {
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, bool input_pipe) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  int in[2] = {-1, -1};
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  if (input_pipe && pipe2(in, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(env);
  pid_t pid;
  int spawned = posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                             env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (input_pipe) close(in[0]);
  output_pipe_ = out[0];
  error_pipe_ = err[0];
  input_ = in[1];
  SetNonBlocking(output_pipe_);
  SetNonBlocking(error_pipe_);
  if (spawned == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseInput();
  if (output_pipe_ >= 0) close(output_pipe_);
  if (error_pipe_ >= 0) close(error_pipe_);
}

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

void ChildProcess::Reap(int status) {
  pid_ = -1;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Drain();
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  return pid_ > 0;
}

bool ChildProcess::Wait(milliseconds limit) {
  Clock::time_point deadline = Clock::now() + limit;
  while (running()) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      Reap(status);
      return false;
    }
    pollfd fds[2] = {{output_pipe_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    poll(fds, 2, 20);
    Drain();
  }
  return true;
}

BoundedRun RunBounded(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& input,
                      milliseconds limit) {
  ChildProcess child(argv, environment, true);
  if (!child.started()) return BoundedRun{false, -1, "", "cannot run " + argv[0]};
  child.Write(input);
  child.CloseInput();
  bool finished = child.Wait(limit);
  return BoundedRun{finished, child.exit_code(), child.output(), child.errors()};
}

bool EncodeJpegFile(const std::string& pnm, const std::string& jpeg_path,
                    const std::vector<std::string>& options) {
  std::string source = jpeg_path + ".pnm";
  {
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

TmuxSession::TmuxSession(int columns, int rows, const std::string& shell_command,
                         const std::vector<std::string>& environment)
    : socket_(UniqueName("miruka-test-")), environment_(environment) {
  BoundedRun run = Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y",
                         std::to_string(rows), "sh", "-c", shell_command});
  started_ = run.finished && run.exit_code == 0;
}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

BoundedRun TmuxSession::Tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunBounded(argv, environment_, "", milliseconds(5000));
}

std::string TmuxSession::Capture(bool history) {
  std::vector<std::string> arguments = {"capture-pane", "-p", "-J"};
  if (history) arguments.insert(arguments.end(), {"-S", "-"});
  return Tmux(arguments).output;
}

std::string TmuxSession::Format(const std::string& format) {
  std::string value = Tmux({"display-message", "-p", format}).output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void TmuxSession::SendKeys(const std::string& keys) { Tmux({"send-keys", keys}); }

VirtualDisplay::VirtualDisplay(int width, int height) {
  int ready[2];
  if (pipe(ready) != 0) return;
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
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    return;
  }
  pid_ = pid;
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  Clock::time_point deadline = Clock::now() + milliseconds(10000);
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

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  Clock::time_point deadline = Clock::now() + milliseconds(3000);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}
