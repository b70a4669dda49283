// A signal that comes while the screen file is written: the write is
// finished, and no temporary file stays beside it; SIGTERM and SIGHUP then
// end the process by themselves. The signal is sent the moment the
// temporary file appears (inotify), so it always falls inside the write.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"

namespace {

// Runs miruka -i0 pic in `dir`, output and input on /dev/null, and sends
// `signal_number` once a file whose name begins with `prefix` is created in
// `dir`. The wait status, or -1 when no such file appeared.
int RunSignalledAtCreation(const TempDir& dir, const std::string& prefix, int signal_number) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, dir.path().c_str(), IN_CREATE) < 0) {
    throw std::runtime_error("no inotify");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = SpawnMiruka(dir, {"-i0", "pic"}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) {
    close(watch);
    throw std::runtime_error("cannot run miruka");
  }
  bool sent = false;
  pollfd ready{watch, POLLIN, 0};
  while (!sent && poll(&ready, 1, 20000) > 0) {
    alignas(inotify_event) char events[4096];
    ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; got > 0 && at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0 && !sent) {
        kill(pid, signal_number);
        sent = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return sent ? status : -1;
}

TEST(InterruptedWrite, ASignalDuringTheScreenWriteLeavesTheWholeFileAndNoTemporary) {
  struct SignalCase {
    const char* what;
    int signal_number;
    bool ends_by_it;
  };
  const std::string picture = Cjpeg(SyntheticPhoto(64, 48, 3, 5), {"-quality", "80"});
  for (SignalCase c : {SignalCase{"SIGTERM", SIGTERM, true}, SignalCase{"SIGHUP", SIGHUP, true},
                       SignalCase{"SIGINT", SIGINT, false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir.File("pic.jpg"), picture);
    // A test process held up for longer than the viewer's whole end may send
    // the signal too late, to a viewer that has already exited: once more.
    int status = -1;
    for (int attempt = 0; attempt < 5 && (status == -1 || WIFEXITED(status)); ++attempt) {
      std::filesystem::remove(dir.File("screen.png"));
      status = RunSignalledAtCreation(dir, ".screen.png.miruka-", c.signal_number);
      ASSERT_NE(status, -1) << "no temporary file appeared";
      if (!c.ends_by_it) break;
    }
    if (c.ends_by_it) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    }
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"pic.jpg", "screen.png"}));
    EXPECT_TRUE(ReadScreenPng(dir.File("screen.png")).ok);
  }
}

}  // namespace
