// Which vector instruction sets this processor, and the operating system
// that saves its registers, let the viewer run: for each x86 set the vector
// bodies are compiled for, whether every feature the body is compiled with
// is present (for the AVX ones, libgcc also checks that the OS saves the
// wider registers). False everywhere on other processors.
#pragma once

struct ProcessorFeatures {
  bool ssse3 = false;   // SSE2, SSSE3
  bool sse4 = false;    // and SSE4.1, SSE4.2, PCLMUL, AES
  bool avx2 = false;    // and AVX, AVX2, BMI, BMI2, FMA, F16C
  bool avx512 = false;  // and AVX-512 F, VL, DQ, BW
};

ProcessorFeatures ProcessorFeaturesOfThisMachine();
