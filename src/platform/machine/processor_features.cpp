// The processor's features, from the compiler's own CPUID reading.
#include "platform/machine/processor_features.h"

ProcessorFeatures ProcessorFeaturesOfThisMachine() {
  ProcessorFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  features.ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
  features.sse4 = features.ssse3 && __builtin_cpu_supports("sse4.1") &&
                  __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                  __builtin_cpu_supports("aes");
  features.avx2 = features.sse4 && __builtin_cpu_supports("avx") &&
                  __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
                  __builtin_cpu_supports("f16c");
  features.avx512 = features.avx2 && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512bw");
#endif
  return features;
}
