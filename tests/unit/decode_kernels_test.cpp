// The kernel variants against the plain ones, bit for bit: the vector
// colour and grey conversions over the whole 16-bit range of each input, the
// store routines of every variant against the plain twins on random McuBlocks
// of any 16-bit values (the wrap of Add16(y, 2048) and Add16(s, 8)
// included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decode/band_buffer.h"
#include "decode/color_convert.h"
#include "decode/idct.h"
#include "decode/kernels.h"
#include "decode/mcu_blocks.h"
#include "decode/mcu_layout.h"
#include "decode/store.h"
#include "decode_kernel_variants.h"
#include "platform/testing/platform_control.h"
#include "stream/frame.h"

#if defined(__x86_64__)
#include "decode/color_convert_sse2.h"
#endif

namespace {

#if defined(__x86_64__)

// ---------------------------------------------------------------------------
// The vector conversions against ConvertYccToRgb and SampleToGrey

struct Levels8 {
  uint8_t r[8];
  uint8_t g[8];
  uint8_t b[8];
};

__m128i Lanes(const int16_t* values) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}

void Unpack(__m128i levels, uint8_t* out) {
  alignas(16) uint8_t all[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(all), levels);
  std::memcpy(out, all, 8);
}

Levels8 Convert8(const int16_t* y, const int16_t* cb, const int16_t* cr) {
  const Guns8 guns = ConvertWithChroma8(Lanes(y), ChromaTermsOf8(Lanes(cb), Lanes(cr)));
  Levels8 out{};
  Unpack(ClampGuns16(guns.r, guns.r), out.r);
  Unpack(ClampGuns16(guns.g, guns.g), out.g);
  Unpack(ClampGuns16(guns.b, guns.b), out.b);
  return out;
}

// Runs of eight values of one input, the other two fixed or random, checked
// lane by lane.
void ExpectConversionMatches(const int16_t* y, const int16_t* cb, const int16_t* cr) {
  const Levels8 got = Convert8(y, cb, cr);
  for (int lane = 0; lane < 8; ++lane) {
    const Rgb expected = ConvertYccToRgb(y[lane], cb[lane], cr[lane]);
    ASSERT_EQ(got.r[lane], expected.r) << y[lane] << " " << cb[lane] << " " << cr[lane];
    ASSERT_EQ(got.g[lane], expected.g) << y[lane] << " " << cb[lane] << " " << cr[lane];
    ASSERT_EQ(got.b[lane], expected.b) << y[lane] << " " << cb[lane] << " " << cr[lane];
  }
}

// Each input runs through all 65536 values, against the extremes, zero and
// random values of the other two.
TEST(DecodeKernels, VectorColourConversionMatchesConvertYccToRgbOverTheRange) {
  std::mt19937 random(11);
  const int16_t fixed[] = {-32768, -2048, -1, 0, 2047, 32767};
  for (int varying = 0; varying < 3; ++varying) {
    for (int other = 0; other < 7; ++other) {
      SCOPED_TRACE("input " + std::to_string(varying) + " against " + std::to_string(other));
      for (int start = -32768; start < 32768; start += 8) {
        int16_t inputs[3][8];
        for (int lane = 0; lane < 8; ++lane) {
          for (int c = 0; c < 3; ++c) {
            inputs[c][lane] = c == varying ? static_cast<int16_t>(start + lane)
                              : other < 6  ? fixed[(other + c) % 6]
                                           : static_cast<int16_t>(random());
          }
        }
        ExpectConversionMatches(inputs[0], inputs[1], inputs[2]);
        if (HasFatalFailure()) return;
      }
    }
  }
  for (int trial = 0; trial < 200000; ++trial) {
    int16_t inputs[3][8];
    for (auto& input : inputs) {
      for (int16_t& value : input) value = static_cast<int16_t>(random());
    }
    ExpectConversionMatches(inputs[0], inputs[1], inputs[2]);
    if (HasFatalFailure()) return;
  }
}

// The pixel-pair halves of a chroma row: lane l of the left half takes
// chroma lane l / 2, of the right half 4 + l / 2.
TEST(DecodeKernels, DoubledChromaTermsServePixelPairs) {
  const int16_t cb[8] = {-32768, -1000, -1, 0, 1, 999, 20000, 32767};
  const int16_t cr[8] = {32767, 5000, 3, -2, 0, -999, -20000, -32768};
  const ChromaTerms8 terms = ChromaTermsOf8(Lanes(cb), Lanes(cr));
  const ChromaTerms8 halves[2] = {LowTermsDoubled(terms), HighTermsDoubled(terms)};
  for (int half = 0; half < 2; ++half) {
    alignas(16) int16_t red[8], green[8], blue[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(red), halves[half].red);
    _mm_store_si128(reinterpret_cast<__m128i*>(green), halves[half].green);
    _mm_store_si128(reinterpret_cast<__m128i*>(blue), halves[half].blue);
    for (int lane = 0; lane < 8; ++lane) {
      const int source = 4 * half + lane / 2;
      const ChromaTerms expected = ChromaTermsOf(cb[source], cr[source]);
      EXPECT_EQ(red[lane], expected.red) << half << " " << lane;
      EXPECT_EQ(green[lane], expected.green) << half << " " << lane;
      EXPECT_EQ(blue[lane], expected.blue) << half << " " << lane;
    }
  }
}

TEST(DecodeKernels, VectorGreyMatchesSampleToGreyForEveryValue) {
  for (int start = -32768; start < 32768; start += 8) {
    int16_t samples[8];
    for (int lane = 0; lane < 8; ++lane) samples[lane] = static_cast<int16_t>(start + lane);
    const __m128i grey = SampleToGrey8(Lanes(samples));
    uint8_t got[8];
    Unpack(_mm_packus_epi16(grey, grey), got);
    for (int lane = 0; lane < 8; ++lane) {
      ASSERT_EQ(got[lane], SampleToGrey(samples[lane])) << "sample " << samples[lane];
    }
  }
}

#endif  // defined(__x86_64__)

// ---------------------------------------------------------------------------
// The store routines of every variant against the plain twins

constexpr uint8_t kUntouched = 0x5A;

class StoreVariantTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlatform(); }
  void TearDown() override { ReleaseBandBuffers(bands_); }

  // Three components, the first at h x v and the others at 1 x 1, three
  // MCUs across.
  void SetLayout(int h, int v) {
    ReleaseBandBuffers(bands_);
    Frame frame{};
    frame.component_count = 3;
    frame.max_h = static_cast<int16_t>(h);
    frame.max_v = static_cast<int16_t>(v);
    for (int c = 0; c < 3; ++c) {
      frame.components[c].h = static_cast<int16_t>(c == 0 ? h : 1);
      frame.components[c].v = static_cast<int16_t>(c == 0 ? v : 1);
    }
    frame.width = static_cast<int16_t>(3 * 8 * h);
    frame.height = static_cast<int16_t>(8 * v);
    ASSERT_TRUE(AllocateBandBuffers(bands_, LayoutOfFrame(frame), 3));
  }

  // Any 16-bit values, a fifth of them the extremes or the values next to
  // the wrap of Add16(y, 2048) and Add16(s, 8).
  void RandomBlocks(std::mt19937& random) {
    constexpr int16_t kEdges[] = {-32768, -32767, 32767, 32766, 30719, 30720, 32759, 32760};
    for (auto& slot : blocks_.values) {
      for (auto& column : slot) {
        for (auto& block : column) {
          for (int16_t& value : block) {
            value = random() % 5 == 0 ? kEdges[random() % 8] : static_cast<int16_t>(random());
          }
        }
      }
    }
  }

  // The three planes after `store` wrote the MCU at x into marked planes.
  std::vector<uint8_t> Stored(StoreRoutine store, int32_t x) {
    const McuLayout& g = bands_.layout;
    for (BandPlane& band : bands_.planes) std::memset(band.plane, kUntouched, g.stride * g.rows);
    store(blocks_, bands_, x);
    std::vector<uint8_t> all;
    for (const BandPlane& band : bands_.planes) {
      all.insert(all.end(), band.plane, band.plane + g.stride * g.rows);
    }
    return all;
  }

  BandBuffers bands_{};
  McuBlocks blocks_{};
};

struct VariantCase {
  const char* name;
  int h;
  int v;
  StoreRoutine DecodeKernels::*routine;
};

TEST_F(StoreVariantTest, EveryVariantWritesWhatThePlainOneWrites) {
  const DecodeKernels& plain = DecodeKernelSets().front().kernels;
  const VariantCase cases[] = {
      {"colour 1 x 1", 1, 1, &DecodeKernels::store_rgb_1x1},
      {"colour 2 x 1", 2, 1, &DecodeKernels::store_rgb_2x1},
      {"colour 2 x 2", 2, 2, &DecodeKernels::store_rgb_2x2},
      {"grey 1 x 1", 1, 1, &DecodeKernels::store_grey},
      {"grey 2 x 1", 2, 1, &DecodeKernels::store_grey},
      {"grey 2 x 2", 2, 2, &DecodeKernels::store_grey},
      {"grey 1 x 2", 1, 2, &DecodeKernels::store_grey},
      {"grey 3 x 1", 3, 1, &DecodeKernels::store_grey},
      {"grey 3 x 3", 3, 3, &DecodeKernels::store_grey},
      {"grey 4 x 2", 4, 2, &DecodeKernels::store_grey},
      {"grey 4 x 4", 4, 4, &DecodeKernels::store_grey},
  };
  std::mt19937 random(7);
  for (const VariantCase& c : cases) {
    SetLayout(c.h, c.v);
    for (const NamedDecodeKernels& set : DecodeKernelSets()) {
      const DecodeKernels& kernels = set.kernels;
      for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(std::string(c.name) + ", " + set.name + ", trial " +
                     std::to_string(trial));
        RandomBlocks(random);
        const int32_t x = (trial % 3) * bands_.layout.mcu_width;
        ASSERT_EQ(Stored(kernels.*c.routine, x), Stored(plain.*c.routine, x));
      }
    }
  }
}

}  // namespace
