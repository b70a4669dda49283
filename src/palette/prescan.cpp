// Placeholder until this stage is written.
#include "palette/prescan.h"

void PrescanImage() {}
void AccumulateHistogram() {}
