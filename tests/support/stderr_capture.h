// Standard error of this process collected through a pipe (not a file, so
// that a file-size limit set by a test does not touch it), for tests of the
// platform's notes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    if (pipe(pipe_) != 0) throw std::runtime_error("pipe failed");
    saved_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
    close(pipe_[1]);
  }
  ~StderrCapture() { Finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far; standard error is itself again afterwards.
  std::string Finish() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
      char buffer[4096];
      ssize_t got;
      while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0) {
        text_.append(buffer, static_cast<std::size_t>(got));
      }
      close(pipe_[0]);
    }
    return text_;
  }

 private:
  int pipe_[2];
  int saved_ = -1;
  std::string text_;
};
