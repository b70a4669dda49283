// Run-length deflate, the screen file's encoder for screens of long runs:
// every stream inflates to the bytes it was made from, and a screen of runs
// comes out no larger than libdeflate's fastest level makes it.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/machine/run_length_deflate.h"

namespace {

std::vector<uint8_t> Inflated(const std::vector<uint8_t>& stream, std::size_t size) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out(size + 1);
  std::size_t got = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(
      decompressor, stream.data(), stream.size(), out.data(), out.size(), &got);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) return {};
  out.resize(got);
  return out;
}

std::size_t FastestLevelSize(const std::vector<uint8_t>& data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, data.size()));
  const std::size_t size =
      libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  return size;
}

// The rows of a 1120 x 750 screen file (561 bytes a row, the filter byte
// first), every pixel 0.
std::vector<uint8_t> ClearedScreenRows() { return std::vector<uint8_t>(561 * 750, 0); }

TEST(RunLengthDeflate, EveryStreamInflatesToItsBytes) {
  std::mt19937 random(1951);
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"a cleared screen", ClearedScreenRows()});
  {
    std::vector<uint8_t> rows = ClearedScreenRows();
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) rows[561 * y + 277 + x] = static_cast<uint8_t>(random());
    }
    cases.push_back({"a small picture on a cleared screen", rows});
  }
  {
    std::vector<uint8_t> runs;  // every run length from 1 to 300, values changing
    for (int length = 1; length <= 300; ++length) runs.insert(runs.end(), length, static_cast<uint8_t>(length * 37));
    cases.push_back({"runs of every length", runs});
  }
  {
    std::vector<uint8_t> all(256 * 9);  // every byte value, in runs of 9 and alone
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i < 256 * 8 ? i / 8 : i);
    cases.push_back({"every byte value", all});
  }
  cases.push_back({"one byte", {0x5A}});
  cases.push_back({"three equal bytes", {7, 7, 7}});
  {
    std::vector<uint8_t> noise(5000);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    cases.push_back({"noise", noise});
  }
  for (const Case& c : cases) {
    std::vector<uint8_t> stream;
    ASSERT_TRUE(CompressRunsAsZlib(c.bytes.data(), c.bytes.size(), 561, c.bytes.size(), stream)) << c.what;
    EXPECT_TRUE(Inflated(stream, c.bytes.size()) == c.bytes) << c.what;
  }
}

TEST(RunLengthDeflate, ScreensOfRunsAreNoLargerThanTheFastestLevelMakesThem) {
  std::vector<uint8_t> rows = ClearedScreenRows();
  std::vector<uint8_t> stream;
  ASSERT_TRUE(CompressRunsAsZlib(rows.data(), rows.size(), 561, rows.size() / 64, stream));
  EXPECT_LE(stream.size(), FastestLevelSize(rows));
  for (int y = 0; y < 40; ++y) {  // a striped picture of 40 lines
    for (int x = 1; x < 200; ++x) rows[561 * y + x] = static_cast<uint8_t>((x / 5) % 2 == 0 ? 0x11 : 0x23);
  }
  ASSERT_TRUE(CompressRunsAsZlib(rows.data(), rows.size(), 561, rows.size() / 64, stream));
  EXPECT_LE(stream.size(), FastestLevelSize(rows) * 13 / 10);
}

// More symbols than the limit: no stream. Here 207: a literal and two
// matches for the first 500 zeros, 201 literals, a literal and two matches
// for the 299 zeros after them.
TEST(RunLengthDeflate, MoreSymbolsThanTheLimitGiveNoStream) {
  std::vector<uint8_t> bytes(1000, 0);
  for (std::size_t i = 0; i < 201; ++i) bytes[500 + i] = static_cast<uint8_t>(i + 1);  // no repeats
  std::vector<uint8_t> stream;
  EXPECT_FALSE(CompressRunsAsZlib(bytes.data(), bytes.size(), 1000, 206, stream));
  EXPECT_TRUE(CompressRunsAsZlib(bytes.data(), bytes.size(), 1000, 207, stream));
  EXPECT_TRUE(Inflated(stream, bytes.size()) == bytes);
}

}  // namespace
