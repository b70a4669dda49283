// Running the real miruka binary: standard output bytes, exit code and the
// screen file it leaves.
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "screen_png.h"

struct BlackBoxRun {
  std::string output;
  int exit_code;
  ScreenPng screen;  // ok == false when no screen file was written
};

// Runs miruka in `dir` (its screen file is dir/screen.png) with `keys` as
// standard input and no presenter.
BlackBoxRun RunMiruka(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& keys = "\x1b", const std::vector<std::string>& env = {});

// How many times `needle` occurs in `text`.
int CountOf(const std::string& text, const std::string& needle);

// The registers of a screen file as 16 x 3 levels 0 to 15.
std::vector<int> RegisterLevels(const ScreenPng& screen);
