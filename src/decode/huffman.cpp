#include "decode/huffman.h"

namespace {

inline uint16_t WriteBackWindow(BitReader& bits, uint16_t window, int count, uint16_t symbol) {
  bits.window = window;
  bits.count = static_cast<int16_t>(count);
  return symbol;
}

}  // namespace

uint16_t DecodeLongerCode(ScanDecoder& decoder, const HuffmanTable& table, uint16_t code, int k) {
  BitReader& bits = decoder.bits;
  // Window and count stay in locals while the code grows; they are written
  // back once, and around the rare byte fetch.
  uint16_t window = bits.window;
  int count = bits.count;
  for (;;) {
    if (k == kMaxCodeLength - 1) return WriteBackWindow(bits, window, count, 0);
    uint16_t bit;
    if (count > 0) {
      --count;
      bit = (window >> count) & 1;
    } else {
      bits.count = 0;
      bit = FetchBits(decoder, 1);
      window = bits.window;
      count = bits.count;
    }
    code = static_cast<uint16_t>(code * 2 + bit);
    ++k;
    if (table.maxcode[k] > code) break;
  }
  return WriteBackWindow(bits, window, count, SymbolOfCode(table, code, k));
}
