// Packing palette indices into the bit planes of DrawPixelGroup, eight pixels
// per call. Bit k of a pixel's index goes to plane k; the first pixel of a
// group is bit 7 of every plane byte.
//
// The four plane bytes are kept in one word, byte k for plane k. Each pixel
// shifts the word left by one and drops its index bits in at bit 0 of each
// byte, so after eight pixels the first one sits at bit 7; eight shifts never
// carry a bit from one byte into the next.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/fmr_display.h"

struct PixelGroup {
  Display* display;
  uint32_t planes;    // byte k: plane k of the pixels held, newest in bit 0
  uint32_t previous;  // planes of the group drawn last on this line
  int32_t held;       // pixels in the group, 0 to 7
  int32_t groups_drawn;
  int32_t x;  // screen column of the group's first pixel
  int32_t y;  // screen line
};

namespace pixel_group_detail {

// Bit k of an index, moved to bit 0 of byte k.
constexpr std::array<uint32_t, 16> MakePlaneBits() {
  std::array<uint32_t, 16> bits{};
  for (uint32_t index = 0; index < 16; ++index) {
    for (uint32_t k = 0; k < 4; ++k) bits[index] |= ((index >> k) & 1u) << (8 * k);
  }
  return bits;
}

inline constexpr std::array<uint32_t, 16> kPlaneBits = MakePlaneBits();
static_assert(kPlaneBits[15] == 0x01010101u && kPlaneBits[6] == 0x00010100u);

// The plane bytes of eight indices (pixel i at indices[i]; the bits above
// bit 3 of each play no part), byte k of the result plane k with the first
// pixel in bit 7. Three ways to the same word: one pixel at a time as
// AddPixel packs them (the reference), by multiplication, and with SSE2.
inline uint32_t PackEightPlain(const uint8_t* indices) {
  uint32_t planes = 0;
  for (int i = 0; i < 8; ++i) planes = (planes << 1) | kPlaneBits[indices[i] & 15u];
  return planes;
}

static_assert(std::endian::native == std::endian::little, "the packers read pixel i from byte i");

// Bit k of each of eight indices (pixel i in byte i) gathered into one byte,
// pixel 0 in bit 7: the multiplier moves bit 8i to bit 63 - i, and no two of
// its partial products land on the same bit.
inline uint32_t GatherPlane(uint64_t eight, int k) {
  return static_cast<uint32_t>((((eight >> k) & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
}

inline uint32_t PackEightByMultiply(const uint8_t* indices) {
  uint64_t eight;
  std::memcpy(&eight, indices, 8);  // pixel i in byte i on a little-endian machine
  return GatherPlane(eight, 0) | (GatherPlane(eight, 1) << 8) | (GatherPlane(eight, 2) << 16) |
         (GatherPlane(eight, 3) << 24);
}

#if defined(__SSE2__)
// The eight indices byte-reversed (pixel 7 - i in byte i) in both halves of
// a register; a 16-bit multiplication by 2^(7 - k) brings bit k of every
// byte to its bit 7 (no byte's bits reach bit 7 of the byte above: an index
// moved by at most 7 stops at bit 14), and the byte signs gathered give
// plane k with pixel 0 in bit 7: the low half for planes 0 and 2, the high
// half for planes 1 and 3.
inline uint32_t PackEightSse2(const uint8_t* indices) {
  uint64_t eight;
  std::memcpy(&eight, indices, 8);
  const __m128i reversed = _mm_set1_epi64x(static_cast<int64_t>(__builtin_bswap64(eight)));
  const __m128i planes01 = _mm_mullo_epi16(reversed, _mm_set_epi16(64, 64, 64, 64, 128, 128, 128, 128));
  const __m128i planes23 = _mm_mullo_epi16(reversed, _mm_set_epi16(16, 16, 16, 16, 32, 32, 32, 32));
  return static_cast<uint32_t>(_mm_movemask_epi8(planes01)) |
         (static_cast<uint32_t>(_mm_movemask_epi8(planes23)) << 16);
}
#endif

// The one DrawIndexLine uses.
inline uint32_t PackEight(const uint8_t* indices) {
#if defined(__SSE2__)
  return PackEightSse2(indices);
#else
  return PackEightByMultiply(indices);
#endif
}

}  // namespace pixel_group_detail

// Draws `planes`, the group's pixels with the first one in bit 7 of every
// plane byte, as the group at group.x, and starts the next one eight columns
// on. Nothing outside the screen is drawn.
void DrawPackedGroup(PixelGroup& group, uint32_t planes);

// Draws the group as it stands (pixels not held take entry 0) and starts the
// next one eight columns on. Nothing outside the screen is drawn.
void DrawHeldGroup(PixelGroup& group);

// A new line at screen line y of `display`, starting at display_left.
void StartGroupLine(PixelGroup& group, Display& display, int32_t display_left, int32_t y);

inline void AddPixel(PixelGroup& group, uint32_t index) {
  group.planes = (group.planes << 1) | pixel_group_detail::kPlaneBits[index & 15u];
  if (++group.held == 8) DrawHeldGroup(group);
}

// End of line: a partly filled group is drawn with what it holds.
inline void FinishGroupLine(PixelGroup& group) {
  if (group.held > 0) DrawHeldGroup(group);
}

// A whole line of palette indices (0 to 15), `count` of them, drawn at screen
// line y from display_left on: the same BIOS calls as StartGroupLine, AddPixel
// for each index and FinishGroupLine, eight pixels packed at a time.
void DrawIndexLine(Display& display, int32_t display_left, int32_t y, const uint8_t* indices,
                   int32_t count);
