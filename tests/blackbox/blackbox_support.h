// Running the real miruka binary: standard output bytes, exit code and the
// screen file it leaves.
#pragma once

#include <spawn.h>
#include <sys/types.h>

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
