// Placeholder until this stage is written.
#include "driver/command_line.h"

void InitDefaults() {}
bool ParseCommandLine(int, char**) { return false; }
void PrintUsage() {}
bool CompleteFileName() { return true; }
