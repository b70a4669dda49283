// Placeholder until this stage is written.
#include "palette/inverse_map.h"

void BuildInverseColorMap() {}
