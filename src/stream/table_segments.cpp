// Placeholder until this stage is written.
#include "stream/table_segments.h"

void ReadDht() {}
void ReadDqt() {}
void ReadDri() {}
void ReadDnl() {}
