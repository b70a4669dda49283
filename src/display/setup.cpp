// Placeholder until this stage is written.
#include "display/setup.h"

void SetUpDisplay() {}
