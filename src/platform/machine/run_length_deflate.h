// A zlib stream of literals and runs alone (deflate matches at distance 1),
// in one block under Huffman codes made for it. For data made mostly of long
// runs, such as a screen that is mostly one colour, it costs a few
// instructions a run where a general compressor hashes every byte, and the
// stream comes out about as small; data with many bytes outside runs is
// refused early, for a general compressor to take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RunLengthDeflate {
 public:
  // At most `literal_budget` bytes may stand outside runs.
  explicit RunLengthDeflate(std::size_t literal_budget) : literal_budget_(literal_budget) {}

  // The next bytes of the data; false once the budget is passed (the stream
  // is then not to be finished).
  bool Add(const uint8_t* bytes, std::size_t size);
  // `size` more bytes equal to the last one added (there must be one).
  void AddRepeats(std::size_t size) { run_ += size; }

  // The whole zlib stream of the bytes added.
  std::vector<uint8_t> Finish();

 private:
  void EndRun();
  void Literal(uint8_t byte);

  std::size_t literal_budget_;
  std::size_t literals_ = 0;
  // A token is a literal (0 to 255) or a run of 3 to 258 bytes (256 + length).
  std::vector<uint16_t> tokens_;
  int32_t last_ = -1;    // the last byte, -1 before the first
  std::size_t run_ = 0;  // bytes equal to the last one after it, not yet in tokens
  uint32_t adler_a_ = 1;
  uint32_t adler_b_ = 0;
};
