// The run sequence, the end of the run and Ctrl-C.
#pragma once

// The whole viewer: what main runs. Ends through ExitProcess.
[[noreturn]] void RunViewer(int argc, char** argv);

void EndOfRun();

// Installs BreakHandler for Ctrl-C, then console mode 5.
void InstallBreakHandler();

// RestoreTextScreen and exit code 0.
void BreakHandler();
