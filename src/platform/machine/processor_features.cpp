// The processor's features, from the compiler's own CPUID reading.
#include "platform/machine/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// F16C, which clang's __builtin_cpu_supports does not know: CPUID leaf 1,
// ECX bit 29.
bool HasF16c() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // __get_cpuid returns 0 when the processor does not offer leaf 1; ecx is then not consulted.
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
#endif

}  // namespace

// Each level starts from the one below, so a true flag implies the smaller sets: a processor
// without BMI2 loses avx2 and avx512 but keeps sse4.
ProcessorFeatures ProcessorFeaturesOfThisMachine() {
  ProcessorFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  // Needed before the checks below if this runs ahead of the static constructors.
  __builtin_cpu_init();
  features.ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
  features.sse4 = features.ssse3 && __builtin_cpu_supports("sse4.1") &&
                  __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                  __builtin_cpu_supports("aes");
  // The F16C bit alone does not tell whether the OS saves the wider registers; the AVX checks
  // joined with it do.
  features.avx2 = features.sse4 && __builtin_cpu_supports("avx") &&
                  __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") && HasF16c();
  features.avx512 = features.avx2 && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512bw");
#endif
  return features;
}
