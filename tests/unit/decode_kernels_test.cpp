// The one place that chooses the kernel variant: which variants there are,
// what MIRUKA_KERNELS selects and that the entries follow the variant in
// force. The vector bodies are set against the reference bodies in
// decode_idct_test.cpp and decode_store_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>

#include "decode/band_buffer.h"
#include "decode/idct.h"
#include "decode/kernels.h"
#include "decode/mcu_blocks.h"
#include "decode/store.h"

namespace {

// ---------------------------------------------------------------------------
// The choice

TEST(DecodeKernels, PlainComesFirstAndEveryVariantHasItsOwnName) {
  const auto supported = SupportedKernels();
  ASSERT_FALSE(supported.empty());
  EXPECT_STREQ(supported.front().name, "plain");
  EXPECT_EQ(supported.front().inverse_dct_8x8, InverseDct8x8Reference);
  EXPECT_EQ(supported.front().store_rgb_2x2, StoreRgb2x2Reference);
  std::set<std::string> names;
  for (const DecodeKernels& kernels : supported) {
    EXPECT_TRUE(names.insert(kernels.name).second) << kernels.name;
    EXPECT_EQ(KernelsNamed(kernels.name), &kernels);
    // A variant never forwards to the entries, which would call it again.
    EXPECT_NE(kernels.inverse_dct_8x8, InverseDct8x8) << kernels.name;
    EXPECT_NE(kernels.store_rgb_1x1, StoreRgb1x1) << kernels.name;
    EXPECT_NE(kernels.store_rgb_2x1, StoreRgb2x1) << kernels.name;
    EXPECT_NE(kernels.store_rgb_2x2, StoreRgb2x2) << kernels.name;
    EXPECT_NE(kernels.store_grey, StoreGrey) << kernels.name;
  }
#if defined(__x86_64__)
  EXPECT_NE(KernelsNamed("sse2"), nullptr);
#endif
}

TEST(DecodeKernels, TheRequestedVariantOrTheFastest) {
  const DecodeKernels& fastest = SupportedKernels().back();
  struct Case {
    const char* requested;
    const DecodeKernels* expected;
  };
  const Case cases[] = {
      {nullptr, &fastest},
      {"", &fastest},
      {"plain", &SupportedKernels().front()},
      {"PLAIN", &fastest},   // names are exact
      {"plain ", &fastest},
      {"avx512", &fastest},  // not a variant of this build
      {"sse2", KernelsNamed("sse2") != nullptr ? KernelsNamed("sse2") : &fastest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(&ChooseKernels(c.requested), c.expected)
        << (c.requested != nullptr ? c.requested : "(unset)");
  }
  EXPECT_EQ(KernelsNamed("none"), nullptr);
}

// Stand-ins that record which entry reached them.
int inverse_dct_calls = 0;
int store_calls[4] = {};
void CountInverseDct(int16_t* block) {
  ++inverse_dct_calls;
  block[0] = 1234;
}
void CountStore1x1(const McuBlocks&, BandBuffers&, int32_t) { ++store_calls[0]; }
void CountStore2x1(const McuBlocks&, BandBuffers&, int32_t) { ++store_calls[1]; }
void CountStore2x2(const McuBlocks&, BandBuffers&, int32_t) { ++store_calls[2]; }
void CountStoreGrey(const McuBlocks&, BandBuffers&, int32_t) { ++store_calls[3]; }
const DecodeKernels kCounting{"counting", CountInverseDct, CountStore1x1, CountStore2x1,
                              CountStore2x2, CountStoreGrey};

TEST(DecodeKernels, TheEntriesForwardToTheVariantInForce) {
  inverse_dct_calls = 0;
  std::fill(std::begin(store_calls), std::end(store_calls), 0);
  const DecodeKernels& before = ActiveKernels();
  UseKernels(kCounting);
  EXPECT_EQ(&ActiveKernels(), &kCounting);
  int16_t block[64] = {};
  InverseDct8x8(block);
  McuBlocks blocks{};
  BandBuffers bands{};
  StoreRgb1x1(blocks, bands, 0);
  StoreRgb2x1(blocks, bands, 0);
  StoreRgb2x1(blocks, bands, 0);
  StoreRgb2x2(blocks, bands, 0);
  StoreRgb2x2(blocks, bands, 0);
  StoreRgb2x2(blocks, bands, 0);
  StoreGrey(blocks, bands, 0);
  UseKernels(before);
  EXPECT_EQ(inverse_dct_calls, 1);
  EXPECT_EQ(block[0], 1234);
  EXPECT_EQ(store_calls[0], 1);
  EXPECT_EQ(store_calls[1], 2);
  EXPECT_EQ(store_calls[2], 3);
  EXPECT_EQ(store_calls[3], 1);
  EXPECT_EQ(&ActiveKernels(), &before);
}

}  // namespace
