// Placeholder until this stage is written.
#include "decode/store.h"

void StoreRgb1x1(int32_t) {}
void StoreRgb2x1(int32_t) {}
void StoreRgb2x2(int32_t) {}
void StoreRgbResampled(int32_t) {}
void StoreGrey(int32_t) {}
void StoreGreyResampled(int32_t) {}
void StoreBlockMeans(int32_t) {}
