/*
 * Runs the viewer with its screen file inside the test's folder, then reads that file back beside
 * the output and exit code.
 */
#include "blackbox_support.h"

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

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search resumes behind the whole match, so overlaps are not counted: "aa" occurs once in
  // "aaa".
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::vector<int> RegisterLevels(const ScreenPng& screen) {
  std::vector<int> levels;
  // Dividing by 17 maps 0 to 255 onto 0 to 15: 136 gives 8.
  for (uint8_t v : screen.palette) levels.push_back(v / 17);
  return levels;
}
