/*
 * Runs code under test in two ways and hands back its output and exit code: as a call inside this
 * process, with console, exit and keys redirected through the platform controls, or as a spawned
 * child joined by pipes. RunStage and RunViewerInProcess both go through RunCaptured, which resets
 * the platform, sets the redirections, calls the body and then takes them off again. The controls
 * and the environment belong to the whole process, so captured runs must not overlap. The rest
 * prepares a test's surroundings: temporary folders, files, input buffers, environment variables
 * and expected CP932 text.
 */
#include "harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "deadline_watch.h"
#include "driver/finish_run.h"
#include "driver/kernel_choice.h"
#include "driver/run.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform_control.h"
#include "stream/jpeg_input.h"

extern char** environ;

namespace {

// The kernels of MIRUKA_KERNELS in force from the process's start, as the
// viewer puts them at its own, also for the tests that call a stage's code
// without a run.
const bool kernels_chosen = (ChooseKernelsAtStartUp(), true);

// In-process runs write their screen file into one folder of their own
// unless the test names another.
const std::string& DefaultScreenFolder() {
  // Created at the first call and then shared by later runs; the folder goes when the process ends
  // normally.
  static TempDir folder;
  return folder.path();
}

}  // namespace

ViewerRun RunCaptured(const std::function<void()>& body, const std::string& keys) {
  // A value the test has set wins. The default, once set, stays in the environment for later runs.
  if (std::getenv("MIRUKA_SCREEN") == nullptr) {
    setenv("MIRUKA_SCREEN", (DefaultScreenFolder() + "/screen.png").c_str(), 1);
  }
  RunDeadline deadline("an in-process run");
  // Must precede the redirections below, since it clears every control and hook. For the same
  // reason a failure or signal control armed before RunCaptured is lost; arm it inside the body.
  ResetPlatform();
  ViewerRun run{{}, -1};
  CaptureConsole(&run.output);
  CaptureExit(true);
  // With false, the check for a waiting key finds none, yet a key read still takes the supplied
  // keys in order and reports end of input after the last.
  SupplyKeys(&keys, false);
  try {
    body();
  } catch (const ProcessExitRequest& exit) {
    run.exit_code = exit.exit_code;
  }
  // The controls hold bare pointers to run.output and keys, so they are detached before either can
  // go out of scope.
  CaptureConsole(nullptr);
  CaptureExit(false);
  SupplyKeys(nullptr, false);
  return run;
}

ViewerRun RunViewerInProcess(const std::vector<std::string>& args, const std::string& keys) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("miruka");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  std::string command;
  // The pointers are taken only once storage is complete; a later reallocation would leave argv
  // dangling.
  for (std::string& arg : storage) {
    argv.push_back(arg.data());
    command += (command.empty() ? "" : " ") + arg;
  }
  argv.push_back(nullptr);
  RunDeadline deadline("the in-process run `" + command + "`");
  // A normal return of RunViewer is turned into an exit too, so both ways of ending reach
  // exit_code through the same catch.
  return RunCaptured(
      [&] { ExitProcess(ToInt(RunViewer(static_cast<int>(storage.size()), argv.data()))); }, keys);
}

ViewerRun RunStage(const std::function<Status()>& body, const std::string& keys) {
  // Lives outside the lambda to outlast the run. If the body exits through ExitProcess instead of
  // returning, it stays empty and the captured exit code stands.
  Status fault;
  ViewerRun run = RunCaptured(
      [&] {
        fault = body();
        if (fault) PrintFault(*fault);
      },
      keys);
  if (fault) {
    run.exit_code = ToInt(fault->code);
    run.restores_text_screen = fault->restores_text_screen;
  }
  return run;
}

std::string Sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string in = utf8;
  // A UTF-8 character takes at least one byte and a CP932 one at most two, so doubling suffices. A
  // three-byte kana gets 22 bytes of room, uses 2, leaves out_left at 20, and the resize keeps 2.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("not CP932: " + utf8);
  out.resize(out.size() - out_left);
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "miruka-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened gives an empty string, not an exception.
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void OpenAsInput(ReadBuffer& buffer, const std::string& path) {
  int handle = OpenFileForReading(path.c_str());
  if (handle < 0) throw std::runtime_error("cannot open " + path);
  StartReading(buffer, handle);
}

void CloseInput(ReadBuffer& buffer) {
  // A negative handle marks a closed input, which makes a second call harmless.
  if (buffer.input_handle < 0) return;
  CloseFile(buffer.input_handle);
  buffer.input_handle = -1;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_value_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (had_value_) old_value_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

namespace {

// Feeds `input` to the child and collects its output without either side
// blocking on a full pipe.
std::string Exchange(int to_child, int from_child, const std::string& input) {
  std::string output;
  std::size_t sent = 0;
  // A blocking write could wait for a child that is itself waiting for its output to be read.
  fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK);
  // With nothing to send, closing at once gives the child its end of input.
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  char buffer[65536];
  while (from_child >= 0) {
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    int count = to_child >= 0 ? 2 : 1;
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t wrote = write(to_child, input.data() + sent, input.size() - sent);
      // A write may be partial: if 65536 of 100000 bytes go in, the next one offers the remaining
      // 34464.
      if (wrote > 0) sent += static_cast<std::size_t>(wrote);
      bool blocked = wrote < 0 && (errno == EAGAIN || errno == EINTR);
      // A child that closes its input early makes the write fail with EPIPE; sending stops, but
      // its output is still read to the end.
      if ((wrote < 0 && !blocked) || sent == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t got = read(from_child, buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(from_child);
        from_child = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  return output;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input,
                const std::vector<std::string>& extra_env) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the child from holding the writing end of its own input, which would hide
  // end of input from it. The dup2 copies do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  // The inherited environment, less the variables that extra_env sets anew.
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& extra : extra_env) {
      // Comparing with the "=" included means that PATH is not dropped because of an extra
      // PATH_X=1.
      if (extra.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
    }
    if (!overridden) env_storage.push_back(entry);
  }
  env_storage.insert(env_storage.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> env_ptrs;
  for (std::string& e : env_storage) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  pid_t pid;
  int spawned = posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up the child's ends: while it held out_pipe[1], reading the output would
  // never reach its end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    throw std::runtime_error("cannot run " + argv[0]);
  }
  // A tool that hangs is killed at the deadline of an in-process run, and
  // its end is seen before its number is given back.
  const std::string tool = argv[0];
  const int watch = DeadlineWatch::Get().Watch(
      DeadlineWatch::Clock::now() + kInProcessRunDeadline, [pid, tool] {
        kill(pid, SIGKILL);
        std::fprintf(stderr, "%s killed past its deadline\n", tool.c_str());
      });
  ToolRun run{Exchange(in_pipe[1], out_pipe[0], input), -1};
  siginfo_t ended{};
  // WNOWAIT leaves the ended child unreaped, so its pid cannot be reused while the watch might
  // still kill it; waitpid reaps it after the release.
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  DeadlineWatch::Get().Release(watch);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, such as the deadline's SIGKILL, keeps -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}
