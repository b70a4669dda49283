// The stream: the zlib header, one final deflate block with dynamic Huffman
// codes, the Adler-32 of the data. A run of n bytes after a byte of the same
// value is matches of 3 to 258 bytes at distance 1 (the last one or two
// bytes, when left over, literals); everything else is a literal. The codes
// are made from the counts of the whole data, limited to 15 bits (7 for the
// code lengths' own code) by halving the counts until the tree is shallow
// enough. Both distance codes 0 and 1 get one bit, so the distance code is
// complete even without a run.
#include "platform/machine/run_length_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kAdlerModulus = 65521;
constexpr int kEndOfBlock = 256;
constexpr int kLengthSymbols = 286;
constexpr int kDistanceSymbols = 2;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxRun = 258;

// Deflate's length symbols 257 to 285: the first length of each and its
// extra bits.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order the code lengths' own code lengths are written in.
constexpr int kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Index into kLengthBase of a match length (3 to 258).
constexpr std::array<uint8_t, kMaxRun + 1> LengthSlots() {
  std::array<uint8_t, kMaxRun + 1> slots{};
  for (int slot = 0; slot < 29; ++slot) {
    const int end = slot + 1 < 29 ? kLengthBase[slot + 1] : kMaxRun + 1;
    for (int length = kLengthBase[slot]; length < end; ++length) {
      slots[static_cast<std::size_t>(length)] = static_cast<uint8_t>(slot);
    }
  }
  slots[kMaxRun] = 28;
  return slots;
}
constexpr std::array<uint8_t, kMaxRun + 1> kLengthSlot = LengthSlots();

// How many of the first `size` bytes equal `value`.
std::size_t RunOf(const uint8_t* bytes, std::size_t size, uint8_t value) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    for (; n + 8 <= size; n += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + n, sizeof word);
      const uint64_t differing = word ^ pattern;
      if (differing != 0) return n + static_cast<std::size_t>(std::countr_zero(differing) / 8);
    }
  }
  while (n < size && bytes[n] == value) ++n;
  return n;
}

// Huffman code lengths of the symbols with a count, none longer than
// `limit`; symbols without a count get 0.
void CodeLengths(const uint32_t* counts, int symbols, int limit, uint8_t* lengths) {
  std::vector<uint64_t> weight(counts, counts + symbols);
  std::fill(lengths, lengths + symbols, uint8_t{0});
  for (;;) {
    // Leaves by weight, then the inner nodes as the two lightest are joined.
    std::vector<int> leaves;
    for (int s = 0; s < symbols; ++s) {
      if (weight[static_cast<std::size_t>(s)] != 0) leaves.push_back(s);
    }
    const int m = static_cast<int>(leaves.size());
    if (m == 0) return;
    if (m == 1) {
      lengths[leaves[0]] = 1;
      return;
    }
    std::stable_sort(leaves.begin(), leaves.end(), [&](int a, int b) {
      return weight[static_cast<std::size_t>(a)] < weight[static_cast<std::size_t>(b)];
    });
    std::vector<uint64_t> node_weight(static_cast<std::size_t>(2 * m - 1));
    std::vector<int> parent(static_cast<std::size_t>(2 * m - 1), -1);
    for (int i = 0; i < m; ++i) {
      node_weight[static_cast<std::size_t>(i)] = weight[static_cast<std::size_t>(leaves[i])];
    }
    int next_leaf = 0;
    int next_inner = m;
    const auto weight_of = [&](int node) { return node_weight[static_cast<std::size_t>(node)]; };
    const auto lightest = [&](int made) {
      if (next_leaf < m && (next_inner >= made || weight_of(next_leaf) <= weight_of(next_inner))) {
        return next_leaf++;
      }
      return next_inner++;
    };
    for (int made = m; made < 2 * m - 1; ++made) {
      const int a = lightest(made);
      const int b = lightest(made);
      node_weight[static_cast<std::size_t>(made)] =
          node_weight[static_cast<std::size_t>(a)] + node_weight[static_cast<std::size_t>(b)];
      parent[static_cast<std::size_t>(a)] = made;
      parent[static_cast<std::size_t>(b)] = made;
    }
    std::vector<int> depth(static_cast<std::size_t>(2 * m - 1), 0);
    int deepest = 0;
    for (int node = 2 * m - 3; node >= 0; --node) {
      depth[static_cast<std::size_t>(node)] =
          depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(node)])] + 1;
      deepest = std::max(deepest, depth[static_cast<std::size_t>(node)]);
    }
    if (deepest <= limit) {
      for (int i = 0; i < m; ++i) {
        lengths[leaves[i]] = static_cast<uint8_t>(depth[static_cast<std::size_t>(i)]);
      }
      return;
    }
    for (uint64_t& w : weight) {
      if (w != 0) w = (w + 1) / 2;
    }
  }
}

// The canonical codes of the lengths, bit-reversed to be written first bit
// first.
void CanonicalCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
  int count[16] = {};
  for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
  count[0] = 0;
  int next[16] = {};
  int code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < symbols; ++s) {
    const int bits = lengths[s];
    if (bits == 0) continue;
    int value = next[bits]++;
    int reversed = 0;
    for (int i = 0; i < bits; ++i, value >>= 1) reversed = (reversed << 1) | (value & 1);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    pending_ |= uint64_t{bits} << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<uint8_t>(pending_));
      pending_ >>= 8;
      filled_ -= 8;
    }
  }
  void Flush() {
    if (filled_ > 0) out_.push_back(static_cast<uint8_t>(pending_));
    pending_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t pending_ = 0;
  int filled_ = 0;
};

// A code's lengths and codes.
template <int kSymbols>
struct HuffmanCode {
  uint8_t lengths[kSymbols] = {};
  uint16_t codes[kSymbols] = {};

  void Make(const uint32_t* counts, int limit) {
    CodeLengths(counts, kSymbols, limit, lengths);
    CanonicalCodes(lengths, kSymbols, codes);
  }
  void Put(BitWriter& out, int symbol) const { out.Put(codes[symbol], lengths[symbol]); }
};

// One entry of the code-length sequence: a length 0 to 15, or 16 (repeat
// the last, 3 to 6), 17 (zeros, 3 to 10), 18 (zeros, 11 to 138) with its
// extra value.
struct CodeLengthEntry {
  uint8_t symbol;
  uint8_t extra;
};

std::vector<CodeLengthEntry> RunsOfLengths(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthEntry> entries;
  std::size_t i = 0;
  while (i < lengths.size()) {
    const uint8_t value = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
        entries.push_back({18, static_cast<uint8_t>(std::min<std::size_t>(run, 138) - 11)});
      }
      if (run >= 3) {
        entries.push_back({17, static_cast<uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      entries.push_back({value, 0});
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6)) {
        entries.push_back({16, static_cast<uint8_t>(std::min<std::size_t>(run, 6) - 3)});
      }
    }
    for (; run > 0; --run) entries.push_back({value, 0});
  }
  return entries;
}

constexpr int ExtraBitsOfCodeLength(int symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

}  // namespace

bool RunLengthDeflate::Add(const uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (last_ >= 0) {
      const std::size_t run = RunOf(bytes + i, size - i, static_cast<uint8_t>(last_));
      run_ += run;
      i += run;
      if (i == size) break;
    }
    EndRun();
    Literal(bytes[i++]);
    if (literals_ > literal_budget_) return false;
  }
  return true;
}

void RunLengthDeflate::Literal(uint8_t byte) {
  adler_a_ = (adler_a_ + byte) % kAdlerModulus;
  adler_b_ = (adler_b_ + adler_a_) % kAdlerModulus;
  tokens_.push_back(byte);
  last_ = byte;
  ++literals_;
}

void RunLengthDeflate::EndRun() {
  if (run_ == 0) return;
  // n more bytes c: a grows by n c, b by n a + c n (n + 1) / 2.
  const uint64_t n = run_ % kAdlerModulus;
  const uint64_t c = static_cast<uint64_t>(last_);
  const uint64_t triangle = (n * (n + 1) / 2) % kAdlerModulus;
  adler_b_ = static_cast<uint32_t>((adler_b_ + n * adler_a_ + c * triangle) % kAdlerModulus);
  adler_a_ = static_cast<uint32_t>((adler_a_ + n * c) % kAdlerModulus);
  for (; run_ >= 3; run_ -= std::min<std::size_t>(run_, kMaxRun)) {
    tokens_.push_back(static_cast<uint16_t>(256 + std::min<std::size_t>(run_, kMaxRun)));
  }
  for (; run_ > 0; --run_) {
    tokens_.push_back(static_cast<uint16_t>(last_));
    ++literals_;
  }
}

std::vector<uint8_t> RunLengthDeflate::Finish() {
  EndRun();
  uint32_t counts[kLengthSymbols] = {};
  for (const uint16_t token : tokens_) {
    ++counts[token < 256 ? token : 257 + kLengthSlot[token - 256]];
  }
  counts[kEndOfBlock] = 1;
  if (std::count_if(counts, counts + kLengthSymbols, [](uint32_t n) { return n != 0; }) < 2) {
    counts[0] = std::max<uint32_t>(counts[0], 1);  // a complete code needs two symbols
  }
  HuffmanCode<kLengthSymbols> lengths_code;
  lengths_code.Make(counts, 15);
  HuffmanCode<kDistanceSymbols> distance_code;
  const uint32_t distance_counts[kDistanceSymbols] = {1, 1};
  distance_code.Make(distance_counts, 15);

  int length_symbols = kLengthSymbols;
  while (length_symbols > 257 && lengths_code.lengths[length_symbols - 1] == 0) --length_symbols;
  std::vector<uint8_t> all_lengths(lengths_code.lengths, lengths_code.lengths + length_symbols);
  all_lengths.insert(all_lengths.end(), distance_code.lengths,
                     distance_code.lengths + kDistanceSymbols);
  const std::vector<CodeLengthEntry> entries = RunsOfLengths(all_lengths);
  uint32_t entry_counts[kCodeLengthSymbols] = {};
  for (const CodeLengthEntry& entry : entries) ++entry_counts[entry.symbol];
  HuffmanCode<kCodeLengthSymbols> entry_code;
  entry_code.Make(entry_counts, 7);
  int written_lengths = kCodeLengthSymbols;
  while (written_lengths > 4 && entry_code.lengths[kCodeLengthOrder[written_lengths - 1]] == 0) {
    --written_lengths;
  }

  std::vector<uint8_t> stream = {0x78, 0x01};  // deflate, 32 K window, no dictionary
  stream.reserve(64 + tokens_.size());
  BitWriter out(stream);
  out.Put(1, 1);  // the final block
  out.Put(2, 2);  // dynamic codes
  out.Put(static_cast<uint32_t>(length_symbols - 257), 5);
  out.Put(kDistanceSymbols - 1, 5);
  out.Put(static_cast<uint32_t>(written_lengths - 4), 4);
  for (int i = 0; i < written_lengths; ++i) out.Put(entry_code.lengths[kCodeLengthOrder[i]], 3);
  for (const CodeLengthEntry& entry : entries) {
    entry_code.Put(out, entry.symbol);
    if (const int bits = ExtraBitsOfCodeLength(entry.symbol); bits != 0) {
      out.Put(entry.extra, bits);
    }
  }
  for (const uint16_t token : tokens_) {
    if (token < 256) {
      lengths_code.Put(out, token);
      continue;
    }
    const int length = token - 256;
    const int slot = kLengthSlot[static_cast<std::size_t>(length)];
    lengths_code.Put(out, 257 + slot);
    if (kLengthExtra[slot] != 0) {
      out.Put(static_cast<uint32_t>(length - kLengthBase[slot]), kLengthExtra[slot]);
    }
    distance_code.Put(out, 0);
  }
  lengths_code.Put(out, kEndOfBlock);
  out.Flush();
  const uint32_t adler = (adler_b_ << 16) | adler_a_;
  for (int shift = 24; shift >= 0; shift -= 8) {
    stream.push_back(static_cast<uint8_t>(adler >> shift));
  }
  return stream;
}
