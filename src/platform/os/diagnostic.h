// Notes about the platform itself (a display that cannot be shown, an
// unknown setting) go to standard error, one line each, so that standard
// output carries only the system's own bytes.
#pragma once

#include <string>
#include <vector>

// One line "miruka: <text>" on standard error.
void ReportPlatformProblem(const std::string& text);

// While `held` is set (non-null) on a thread, that thread's notes are
// appended to it, text only, instead of being written; the owner writes them
// later with ReportPlatformProblem. The band decoder's thread holds its notes
// so that they appear where a decoding on the driver's thread would have
// written them, or not at all.
void HoldPlatformProblems(std::vector<std::string>* held);
