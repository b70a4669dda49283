// Placeholder until this stage is written.
#include "stream/app_segments.h"

void ReadApp0() {}
void ReadApp9() {}
void ReadCom() {}
