// What the platform sets up before the viewer runs: the console's encoding,
// the guard that gives the terminal its modes back on every way out, and the
// presenter that shows the emulated screen.
#pragma once

void StartPlatform();
