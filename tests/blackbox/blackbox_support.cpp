#include "blackbox_support.h"

#include <cstdlib>

BlackBoxRun RunMiruka(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& keys, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {MIRUKA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = {"MIRUKA_SCREEN=" + dir.File("screen.png"),
                                          "MIRUKA_DISPLAY=none"};
  environment.insert(environment.end(), env.begin(), env.end());
  ToolRun run = RunTool(argv, keys, environment);
  return BlackBoxRun{run.output, run.exit_code, ReadScreenPng(dir.File("screen.png"))};
}

pid_t SpawnMiruka(const TempDir& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, posix_spawn_file_actions_t* actions) {
  posix_spawn_file_actions_addchdir_np(actions, dir.path().c_str());
  std::vector<std::string> argv = {MIRUKA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = {"MIRUKA_SCREEN=" + dir.File("screen.png"),
                                          "MIRUKA_DISPLAY=none"};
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

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::vector<int> RegisterLevels(const ScreenPng& screen) {
  std::vector<int> levels;
  for (uint8_t v : screen.palette) levels.push_back(v / 17);
  return levels;
}
