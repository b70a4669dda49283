// The plane packer with SSE2 (x86-64; the reference elsewhere), group by
// group: the same planes as PackEight for every group.
//
// A group's eight indices byte-reversed (pixel 7 - i in byte i) in both
// halves of a register; a 16-bit multiplication by 2^(7 - k) brings bit k of
// every byte to its bit 7 (no byte's bits reach bit 7 of the byte above: an
// index moved by at most 7 stops at bit 14), and the byte signs gathered
// give plane k with pixel 0 in bit 7: the low half for planes 0 and 2, the
// high half for planes 1 and 3.
#include "display/render_kernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

namespace {

inline uint32_t PackEightSse2(const uint8_t* indices) {
  uint64_t eight;
  std::memcpy(&eight, indices, 8);
  const __m128i reversed = _mm_set1_epi64x(static_cast<int64_t>(__builtin_bswap64(eight)));
  const __m128i planes01 =
      _mm_mullo_epi16(reversed, _mm_set_epi16(64, 64, 64, 64, 128, 128, 128, 128));
  const __m128i planes23 =
      _mm_mullo_epi16(reversed, _mm_set_epi16(16, 16, 16, 16, 32, 32, 32, 32));
  return static_cast<uint32_t>(_mm_movemask_epi8(planes01)) |
         (static_cast<uint32_t>(_mm_movemask_epi8(planes23)) << 16);
}

}  // namespace

void PackGroupsVector(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  for (int32_t g = 0; g < groups; ++g) planes[g] = PackEightSse2(indices + 8 * g);
}

#else

void PackGroupsVector(const uint8_t* indices, int32_t groups, uint32_t* planes) {
  PackGroupsReference(indices, groups, planes);
}

#endif
