/*
 * Routes each platform note to standard error at once, or to a list the calling thread has set for
 * itself.
 */
#include "platform/os/diagnostic.h"

#include <cstdio>

namespace {

thread_local std::vector<std::string>* held_problems = nullptr;

}  // namespace

void ReportPlatformProblem(const std::string& text) {
  if (held_problems != nullptr) {
    held_problems->push_back(text);
    return;
  }
  std::fprintf(stderr, "miruka: %s\n", text.c_str());
}

void HoldPlatformProblems(std::vector<std::string>* held) { held_problems = held; }
