// Placeholder until this stage is written.
#include "decode/scan_drivers.h"

void RunInterleavedScan() {}
void RunSingleComponentScan() {}
