#include "decode/huffman.h"

namespace {

inline uint16_t WriteBackWindow(uint16_t window, int count, uint16_t symbol) {
  DecoderState& d = program.decoder;
  d.bit_window = window;
  d.bit_count = static_cast<int16_t>(count);
  return symbol;
}

}  // namespace

uint16_t DecodeLongerCode(const HuffmanTable& table, uint16_t code, int k) {
  DecoderState& d = program.decoder;
  // Window and count stay in locals while the code grows; they are written
  // back once, and around the rare byte fetch.
  uint16_t window = d.bit_window;
  int count = d.bit_count;
  for (;;) {
    if (k == kMaxCodeLength - 1) return WriteBackWindow(window, count, 0);
    uint16_t bit;
    if (count > 0) {
      --count;
      bit = (window >> count) & 1;
    } else {
      d.bit_count = 0;
      bit = FetchBits(1);
      window = d.bit_window;
      count = d.bit_count;
    }
    code = static_cast<uint16_t>(code * 2 + bit);
    ++k;
    if (table.maxcode[k] > code) break;
  }
  return WriteBackWindow(window, count, SymbolOfCode(table, code, k));
}
