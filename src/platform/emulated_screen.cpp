// Placeholder until this stage is written.
#include "platform/emulated_screen.h"

EmulatedScreen& TheScreen() { static EmulatedScreen screen; return screen; }
void ResetEmulatedScreen() {}
void LoadScreenContentOnce() {}
void SaveScreenContentIfChanged() {}
