// The screen file's image data for a screen of long runs (a cleared screen
// with a small picture): a zlib stream of one deflate block with Huffman
// codes made for it, every run of four or more equal bytes one literal and
// matches at distance 1, a byte outside runs a match at one of a few
// distances a screen's patterns repeat at (a few bytes on, a row or two
// above) when one of four or more is there, else a literal. A general
// compressor looks at every byte of a run; this one compares eight bytes a
// step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The zlib stream of the `size` bytes at `data`, rows of `row_length`
// bytes, into `stream`, when it takes at most `symbol_limit` literals and
// matches; false otherwise (it stops as soon as it knows), `stream` then of
// no account.
bool CompressRunsAsZlib(const uint8_t* data, std::size_t size, std::size_t row_length,
                        std::size_t symbol_limit, std::vector<uint8_t>& stream);
