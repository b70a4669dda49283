#include "platform/os/diagnostic.h"

#include <cstdio>

void ReportPlatformProblem(const std::string& text) {
  std::fprintf(stderr, "miruka: %s\n", text.c_str());
}
