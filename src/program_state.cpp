/*
 * Defines the state block that the viewer's subsystems share.
 */
#include "program_state.h"

// Static storage, so it starts zeroed.
ProgramState program;
