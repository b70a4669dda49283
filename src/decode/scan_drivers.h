// The scan drivers: decode the scan band by band (one row of MCUs, 8 x max_v
// image rows, at a time) into the band buffers and hand each finished band to
// the renderer of the output mode.
#pragma once

#include <cstdint>

// An interleaved scan of a three-component frame. Refuses other component
// counts; a memory shortage ends the run before the screen is touched.
void RunInterleavedScan();

// Any other scan. Accepts one-component (greyscale) frames only, which it
// shows in greys with the grey ramp as palette.
void RunSingleComponentScan();

// ---------------------------------------------------------------------------
// The parts the drivers are made of.

// What one band is made with: the MCU decoder, the store routine and the
// renderer.
struct ScanRoutines {
  void (*decode_mcu)();
  void (*store)(int32_t x);
  void (*render)(int32_t y0);
};

// By output mode and the sampling of the scan's components.
ScanRoutines ChooseInterleavedRoutines();
ScanRoutines ChooseSingleComponentRoutines();

// A one-component scan codes one block per MCU (ITU-T T.81 A.2.2) whatever
// factors the frame declares: the frame is decoded as sampled 1 x 1.
void DecodeOneBlockPerMcu();

// For every band: one keyboard-status poll, every MCU of the band decoded
// and stored, then the band rendered. MCUs reaching past the right or bottom
// edge are decoded and stored whole.
void RunBandLoop(const ScanRoutines& routines);
