// The prescan: one pass over the interleaved scan that decodes only the DC
// level of every block. Each luminance-block position of an MCU gives one
// colour sample, made of that Y block's level and the levels of the chroma
// blocks covering the same place; the sample is converted to RGB, reduced to
// 4 bits per gun and counted in the ColorHistogram. Palette selection then
// chooses the 16 colours from the histogram.
#pragma once

// Notices, the band buffers held for the pass, the MCU loop, SelectPalette.
// Ends the run for a frame of other than 3 components or a memory shortage.
void PrescanImage();

// The max_h x max_v colour samples of the MCU in McuBlocks into the
// histogram.
void AccumulateHistogram();
