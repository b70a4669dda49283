// The prescan: DC levels of the interleaved scan into the ColorHistogram,
// then palette selection.
#pragma once

void PrescanImage();
void AccumulateHistogram();
