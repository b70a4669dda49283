// Run-length deflate (RFC 1950 and 1951): the symbols are found in one pass
// and counted, the codes built for the counts, and the block written.
#include "platform/machine/run_length_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>

namespace {

constexpr int kLiteralLengthSymbols = 286;  // 0-255 literals, 256 end of block, 257-285 lengths
constexpr int kEndOfBlock = 256;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxCodeLengthCodeLength = 7;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr std::size_t kShortestRun = 4;  // a literal and a match of three

// Lengths 3 to 258: code 257 + i covers kLengthBase[i] on, with kLengthExtra[i] extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

constexpr std::array<uint8_t, kMaxMatch + 1> MakeLengthCodes() {
  std::array<uint8_t, kMaxMatch + 1> codes{};
  for (int length = kMinMatch; length <= kMaxMatch; ++length) {
    int i = 0;
    while (i + 1 < 29 && kLengthBase[i + 1] <= length) ++i;
    codes[length] = static_cast<uint8_t>(i);
  }
  return codes;
}
constexpr std::array<uint8_t, kMaxMatch + 1> kLengthCode = MakeLengthCodes();  // index into the tables

// The order in which the code-length code's lengths are written.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int kDistanceSymbols = 30;
// Distances 1 to 32768: code i covers kDistanceBase[i] on, with kDistanceExtra[i] extra bits.
constexpr std::array<uint16_t, kDistanceSymbols> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, kDistanceSymbols> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

int DistanceCode(int distance) {
  int i = kDistanceSymbols - 1;
  while (kDistanceBase[i] > distance) --i;
  return i;
}

// A symbol of the block: a literal (distance 0), or a match of `length`
// bytes at `distance`.
struct Symbol {
  uint16_t length_or_literal;
  uint16_t distance;
};

struct Symbols {
  std::vector<Symbol> list;
  std::array<uint32_t, kLiteralLengthSymbols> counts{};
  std::array<uint32_t, kDistanceSymbols> distance_counts{};
};

// Where the run of data[at] ends, eight bytes a step.
std::size_t RunEnd(const uint8_t* data, std::size_t at, std::size_t size) {
  const uint64_t pattern = uint64_t{data[at]} * 0x0101010101010101u;
  std::size_t end = at + 1;
  while (end + 8 <= size) {
    uint64_t eight;
    std::memcpy(&eight, data + end, 8);
    const uint64_t differ = eight ^ pattern;
    if (differ != 0) return end + static_cast<std::size_t>(std::countr_zero(differ) / 8);
    end += 8;
  }
  while (end < size && data[end] == data[at]) ++end;
  return end;
}

void AddLiteral(Symbols& symbols, uint8_t value) {
  symbols.list.push_back({value, 0});
  ++symbols.counts[value];
}

void AddMatch(Symbols& symbols, std::size_t length, int distance) {
  symbols.list.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
  ++symbols.counts[257 + kLengthCode[length]];
  ++symbols.distance_counts[DistanceCode(distance)];
}

// `count` bytes repeating the one before them, as matches at distance 1
// (and up to two literals of `value` where a match cannot be had).
void AddRepeats(Symbols& symbols, uint8_t value, std::size_t count) {
  while (count >= kMinMatch) {
    std::size_t length = std::min<std::size_t>(count, kMaxMatch);
    if (count - length > 0 && count - length < kMinMatch) length = count - kMinMatch;
    AddMatch(symbols, length, 1);
    count -= length;
  }
  for (; count > 0; --count) AddLiteral(symbols, value);
}

// How many bytes from `at` on (up to kMaxMatch) repeat those `distance` before.
std::size_t MatchLength(const uint8_t* data, std::size_t at, std::size_t size, std::size_t distance) {
  const std::size_t limit = std::min<std::size_t>(kMaxMatch, size - at);
  std::size_t length = 0;
  while (length + 8 <= limit) {
    uint64_t here;
    uint64_t there;
    std::memcpy(&here, data + at + length, 8);
    std::memcpy(&there, data + at + length - distance, 8);
    if (here != there) return length + static_cast<std::size_t>(std::countr_zero(here ^ there) / 8);
    length += 8;
  }
  while (length < limit && data[at + length] == data[at + length - distance]) ++length;
  return length;
}

// The longest repeat at `at` of the distances a screen's patterns repeat at
// (a few pixels on, a line or two above): its length (0: none of
// kShortestRun or more) and distance.
std::size_t LongestRepeat(const uint8_t* data, std::size_t at, std::size_t size,
                          std::size_t row_length, int* distance) {
  const std::size_t candidates[] = {2, 3, 4, 8, 16, row_length, 2 * row_length};
  if (at + kShortestRun > size) return 0;
  uint32_t first;  // a repeat starts with these four bytes
  std::memcpy(&first, data + at, 4);
  std::size_t best = 0;
  for (const std::size_t candidate : candidates) {
    if (candidate > at || candidate > 32768) continue;
    uint32_t there;
    std::memcpy(&there, data + at - candidate, 4);
    if (there != first) continue;
    const std::size_t length = MatchLength(data, at, size, candidate);
    if (length > best) {
      best = length;
      *distance = static_cast<int>(candidate);
    }
  }
  return best >= kShortestRun ? best : 0;
}

bool FindSymbols(const uint8_t* data, std::size_t size, std::size_t row_length,
                 std::size_t symbol_limit, Symbols& symbols) {
  for (std::size_t at = 0; at < size;) {
    if (symbols.list.size() > symbol_limit) return false;
    const std::size_t end = RunEnd(data, at, size);
    const std::size_t run = end - at;
    int distance = 0;
    const std::size_t repeat =
        run < kMaxMatch ? LongestRepeat(data, at, size, row_length, &distance) : 0;
    if (repeat > run) {
      AddMatch(symbols, repeat, distance);
      at += repeat;
      continue;
    }
    if (run >= kShortestRun) {
      AddLiteral(symbols, data[at]);
      AddRepeats(symbols, data[at], run - 1);
      at = end;
      continue;
    }
    AddLiteral(symbols, data[at]);
    ++at;
  }
  ++symbols.counts[kEndOfBlock];
  return symbols.list.size() <= symbol_limit;
}

// Huffman code lengths for `counts` (zero: not used), none above `limit`:
// built from the counts, halved until the longest fits.
void BuildCodeLengths(const uint32_t* counts, int n, int limit, uint8_t* lengths) {
  std::vector<uint32_t> weights(counts, counts + n);
  for (;;) {
    std::fill(lengths, lengths + n, uint8_t{0});
    std::vector<int> used;
    for (int i = 0; i < n; ++i) {
      if (weights[i] != 0) used.push_back(i);
    }
    if (used.empty()) return;
    if (used.size() == 1) {
      lengths[used[0]] = 1;
      return;
    }
    // Two-queue Huffman: leaves sorted by weight, then the joined nodes in
    // the order they are made (their weights grow).
    std::sort(used.begin(), used.end(),
              [&](int a, int b) { return weights[a] != weights[b] ? weights[a] < weights[b] : a < b; });
    const std::size_t leaves = used.size();
    std::vector<uint64_t> node_weight(2 * leaves);
    std::vector<int> parent(2 * leaves, -1);
    for (std::size_t i = 0; i < leaves; ++i) node_weight[i] = weights[used[i]];
    std::size_t next_leaf = 0;
    std::size_t next_joined = leaves;
    std::size_t made = leaves;
    auto take = [&]() {
      if (next_leaf < leaves && (next_joined >= made || node_weight[next_leaf] <= node_weight[next_joined])) {
        return next_leaf++;
      }
      return next_joined++;
    };
    while (made < 2 * leaves - 1) {
      const std::size_t a = take();
      const std::size_t b = take();
      node_weight[made] = node_weight[a] + node_weight[b];
      parent[a] = parent[b] = static_cast<int>(made);
      ++made;
    }
    std::vector<int> depth(made, 0);
    int longest = 0;
    for (std::size_t node = made - 1; node-- > 0;) {
      depth[node] = depth[static_cast<std::size_t>(parent[node])] + 1;
    }
    for (std::size_t i = 0; i < leaves; ++i) {
      lengths[used[i]] = static_cast<uint8_t>(depth[i]);
      longest = std::max(longest, depth[i]);
    }
    if (longest <= limit) return;
    for (uint32_t& weight : weights) {
      if (weight != 0) weight = (weight >> 1) | 1;
    }
  }
}

// Canonical codes for the lengths, bit-reversed as deflate writes them.
void AssignCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  std::array<uint16_t, kMaxCodeLength + 2> count{};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  std::array<uint16_t, kMaxCodeLength + 2> next{};
  uint16_t code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (int i = 0; i < n; ++i) {
    const int bits = lengths[i];
    if (bits == 0) continue;
    uint16_t value = next[bits]++;
    uint16_t reversed = 0;
    for (int b = 0; b < bits; ++b) reversed = static_cast<uint16_t>(reversed | (((value >> b) & 1) << (bits - 1 - b)));
    codes[i] = reversed;
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    held_ |= uint64_t{bits} << held_count_;
    held_count_ += count;
    while (held_count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(held_));
      held_ >>= 8;
      held_count_ -= 8;
    }
  }
  void Finish() {
    if (held_count_ > 0) out_.push_back(static_cast<uint8_t>(held_));
    held_ = 0;
    held_count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t held_ = 0;
  int held_count_ = 0;
};

// The code-length symbols of `lengths`: runs of zeros as 17 (3 to 10) and
// 18 (11 to 138); each symbol with its extra bits' value.
struct CodeLengthSymbol {
  uint8_t symbol;
  uint8_t extra;
};

std::vector<CodeLengthSymbol> CodeLengthSymbols(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthSymbol> symbols;
  for (std::size_t at = 0; at < lengths.size();) {
    std::size_t run = 1;
    while (at + run < lengths.size() && lengths[at + run] == lengths[at]) ++run;
    if (lengths[at] == 0 && run >= 3) {
      run = std::min<std::size_t>(run, 138);
      if (run <= 10) {
        symbols.push_back({17, static_cast<uint8_t>(run - 3)});
      } else {
        symbols.push_back({18, static_cast<uint8_t>(run - 11)});
      }
    } else {
      run = 1;
      symbols.push_back({lengths[at], 0});
    }
    at += run;
  }
  return symbols;
}

void WriteBlock(const Symbols& symbols, BitWriter& bits) {
  std::array<uint8_t, kLiteralLengthSymbols> lengths{};
  BuildCodeLengths(symbols.counts.data(), kLiteralLengthSymbols, kMaxCodeLength, lengths.data());
  std::array<uint16_t, kLiteralLengthSymbols> codes{};
  AssignCodes(lengths.data(), kLiteralLengthSymbols, codes.data());
  int literal_length_count = kLiteralLengthSymbols;
  while (literal_length_count > 257 && lengths[literal_length_count - 1] == 0) --literal_length_count;

  std::array<uint8_t, kDistanceSymbols> distance_lengths{};
  BuildCodeLengths(symbols.distance_counts.data(), kDistanceSymbols, kMaxCodeLength,
                   distance_lengths.data());
  if (std::all_of(distance_lengths.begin(), distance_lengths.end(), [](uint8_t l) { return l == 0; })) {
    distance_lengths[0] = 1;  // no match: one code, never used
  }
  std::array<uint16_t, kDistanceSymbols> distance_codes{};
  AssignCodes(distance_lengths.data(), kDistanceSymbols, distance_codes.data());
  int distance_count = kDistanceSymbols;
  while (distance_count > 1 && distance_lengths[distance_count - 1] == 0) --distance_count;

  std::vector<uint8_t> all_lengths(lengths.begin(), lengths.begin() + literal_length_count);
  all_lengths.insert(all_lengths.end(), distance_lengths.begin(),
                     distance_lengths.begin() + distance_count);
  const std::vector<CodeLengthSymbol> header = CodeLengthSymbols(all_lengths);
  std::array<uint32_t, kCodeLengthSymbols> header_counts{};
  for (const CodeLengthSymbol& s : header) ++header_counts[s.symbol];
  std::array<uint8_t, kCodeLengthSymbols> header_lengths{};
  BuildCodeLengths(header_counts.data(), kCodeLengthSymbols, kMaxCodeLengthCodeLength,
                   header_lengths.data());
  std::array<uint16_t, kCodeLengthSymbols> header_codes{};
  AssignCodes(header_lengths.data(), kCodeLengthSymbols, header_codes.data());
  int header_length_count = kCodeLengthSymbols;
  while (header_length_count > 4 && header_lengths[kCodeLengthOrder[header_length_count - 1]] == 0) {
    --header_length_count;
  }

  bits.Put(1, 1);  // the last block
  bits.Put(2, 2);  // dynamic Huffman codes
  bits.Put(static_cast<uint32_t>(literal_length_count - 257), 5);
  bits.Put(static_cast<uint32_t>(distance_count - 1), 5);
  bits.Put(static_cast<uint32_t>(header_length_count - 4), 4);
  for (int i = 0; i < header_length_count; ++i) bits.Put(header_lengths[kCodeLengthOrder[i]], 3);
  for (const CodeLengthSymbol& s : header) {
    bits.Put(header_codes[s.symbol], header_lengths[s.symbol]);
    if (s.symbol == 17) bits.Put(s.extra, 3);
    if (s.symbol == 18) bits.Put(s.extra, 7);
  }

  for (const Symbol& symbol : symbols.list) {
    if (symbol.distance == 0) {
      bits.Put(codes[symbol.length_or_literal], lengths[symbol.length_or_literal]);
      continue;
    }
    const int length = symbol.length_or_literal;
    const int index = kLengthCode[static_cast<std::size_t>(length)];
    bits.Put(codes[257 + index], lengths[257 + index]);
    if (kLengthExtra[index] != 0) {
      bits.Put(static_cast<uint32_t>(length - kLengthBase[index]), kLengthExtra[index]);
    }
    const int code = DistanceCode(symbol.distance);
    bits.Put(distance_codes[code], distance_lengths[code]);
    if (kDistanceExtra[code] != 0) {
      bits.Put(static_cast<uint32_t>(symbol.distance - kDistanceBase[code]), kDistanceExtra[code]);
    }
  }
  bits.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}

}  // namespace

bool CompressRunsAsZlib(const uint8_t* data, std::size_t size, std::size_t row_length,
                        std::size_t symbol_limit, std::vector<uint8_t>& stream) {
  Symbols symbols;
  symbols.list.reserve(symbol_limit + kMaxMatch);
  if (!FindSymbols(data, size, row_length, symbol_limit, symbols)) return false;
  stream.clear();
  stream.reserve(symbols.list.size() * 2 + 512);
  stream.push_back(0x78);  // deflate, 32 KB window
  stream.push_back(0x01);  // no dictionary, the check bits
  BitWriter bits(stream);
  WriteBlock(symbols, bits);
  bits.Finish();
  const uint32_t adler = libdeflate_adler32(1, data, size);
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(adler >> shift));
  return true;
}
