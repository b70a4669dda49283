// The scan drivers: decode the scan band by band and hand each band to the
// renderer of the output mode.
#pragma once

void RunInterleavedScan();
void RunSingleComponentScan();
