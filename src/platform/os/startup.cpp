#include "platform/os/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/os/console_control.h"
#include "platform/os/memory.h"
#include "platform/os/terminal_modes.h"
#include "platform/present/presenter.h"

void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is taken: this one, the lower ones being open.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void StartPlatform() {
  OpenMissingStandardDescriptors();
  // A write past `ulimit -f` then fails with EFBIG and is reported as any
  // failed write; a parent's own choice for the signal is kept.
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGXFSZ, SIG_IGN);
  }
  GuardTerminalModes();
  ReserveMemoryForShortage();
  UseConsoleEncoding(ConsoleEncodingOfProcess());
  StartPresentation();
}
