// The run-length zlib stream against zlib's own inflate (which checks the
// Adler-32 too): runs of every length around the match limits, runs that
// go on from one piece of data to the next, every byte value, counts that
// make a Huffman tree deeper than deflate allows, and nothing at all; and
// the budget of bytes outside runs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "platform/machine/run_length_deflate.h"

namespace {

std::vector<uint8_t> Inflated(const std::vector<uint8_t>& stream, std::size_t expected_size) {
  std::vector<uint8_t> out(expected_size + 1);
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// The stream of `data`, given in pieces of random sizes.
std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& data, uint32_t seed) {
  RunLengthDeflate deflate(data.size());
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t piece = std::min<std::size_t>(data.size() - at, 1 + random() % 700);
    EXPECT_TRUE(deflate.Add(data.data() + at, piece));
    at += piece;
  }
  return deflate.Finish();
}

std::vector<uint8_t> Runs(std::initializer_list<std::pair<int, uint8_t>> runs) {
  std::vector<uint8_t> data;
  for (const auto& [length, value] : runs) data.insert(data.end(), length, value);
  return data;
}

// Symbol i appears Fibonacci(i) times, never twice in a row until the last
// one is all that is left: an optimal tree 19 deep.
std::vector<uint8_t> FibonacciCounts() {
  std::vector<int> left = {1, 1};
  while (left.size() < 20) left.push_back(left[left.size() - 1] + left[left.size() - 2]);
  std::vector<uint8_t> data;
  for (bool any = true; any;) {
    any = false;
    for (std::size_t s = 0; s < left.size(); ++s) {
      if (left[s] == 0) continue;
      data.push_back(static_cast<uint8_t>(7 * s));
      --left[s];
      any = true;
    }
  }
  return data;
}

TEST(RunLengthDeflate, ZlibInflatesEveryStreamToItsData) {
  std::vector<uint8_t> every_value;
  for (int i = 0; i < 3 * 256; ++i) every_value.push_back(static_cast<uint8_t>(i * 37));
  std::vector<uint8_t> screen_like;  // filter byte and 560 bytes a row, a small picture
  std::mt19937 random(5);
  for (int y = 0; y < 750; ++y) {
    screen_like.push_back(0);
    for (int x = 0; x < 560; ++x) {
      screen_like.push_back(y < 16 && x < 8 ? static_cast<uint8_t>(random()) : 0x33);
    }
  }
  const struct {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"nothing", {}},
      {"one byte", {9}},
      {"two equal bytes", {9, 9}},
      {"runs of 3 to 6 after their first byte", Runs({{4, 1}, {5, 2}, {6, 3}, {7, 4}})},
      {"runs about the longest match",
       Runs({{258, 0}, {259, 1}, {260, 2}, {261, 3}, {262, 4}, {516, 5}, {517, 6}, {518, 7}})},
      {"one long run", Runs({{300000, 0xAA}})},
      {"every byte value", every_value},
      {"counts deeper than 15 bits", FibonacciCounts()},
      {"a small picture on a cleared screen", screen_like},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    const std::vector<uint8_t> stream = StreamOf(c.data, seed++);
    EXPECT_EQ(Inflated(stream, c.data.size()), c.data) << c.what;
  }
}

TEST(RunLengthDeflate, BytesOutsideRunsPastTheBudgetAreRefused) {
  std::vector<uint8_t> data(10000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  RunLengthDeflate within(data.size());
  EXPECT_TRUE(within.Add(data.data(), data.size()));
  RunLengthDeflate past(data.size() - 1);
  EXPECT_FALSE(past.Add(data.data(), data.size()));
  // Runs cost nothing of the budget, whether added as bytes or as repeats.
  RunLengthDeflate runs(2);
  const std::vector<uint8_t> two_runs = Runs({{5000, 1}, {5000, 2}});
  EXPECT_TRUE(runs.Add(two_runs.data(), two_runs.size()));
  runs.AddRepeats(70000);
  std::vector<uint8_t> expected = two_runs;
  expected.insert(expected.end(), 70000, 2);
  EXPECT_EQ(Inflated(runs.Finish(), expected.size()), expected);
}

}  // namespace
