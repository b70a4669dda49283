// Notes about the platform itself (a display that cannot be shown, an
// unknown setting) go to standard error, one line each, so that standard
// output carries only the system's own bytes.
#pragma once

#include <string>

// One line "miruka: <text>" on standard error.
void ReportPlatformProblem(const std::string& text);
