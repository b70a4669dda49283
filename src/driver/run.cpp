// Placeholder until this stage is written.
#include "driver/run.h"

#include "platform/process.h"

void RunViewer(int, char**) { ExitProcess(0); }
void EndOfRun() {}
void InstallBreakHandler() {}
void BreakHandler() {}
