// The shared records of the viewer and the one program-state block that holds
// them. InitDefaults clears the whole block at start; nothing in it is
// allocated. Every subsystem reaches it the same way: through `program`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "word_arith.h"

// ---------------------------------------------------------------------------
// Frame and scan records (filled by ReadFrameHeader / ReadScanHeader)

struct ComponentSpec {
  int16_t component_id;
  int16_t h;               // horizontal sampling factor, 1 to 4
  int16_t v;               // vertical sampling factor, 1 to 4
  int16_t quant_selector;  // QuantTable number, 0 to 3
  int16_t dc_predictor;    // updated by the MCU decoders, cleared by restarts
};

struct ScanComponent {
  int16_t component_id;
  int16_t dc_selector;      // DC HuffmanTable number
  int16_t ac_selector;      // AC HuffmanTable number
  int16_t component_index;  // index in DecoderState::components
};

// ---------------------------------------------------------------------------
// Table records (built by ReadDht / ReadDqt)

inline constexpr int kHuffmanLookupSize = 1024;
inline constexpr int kDcSymbolCount = 16;
inline constexpr int kAcSymbolCount = 256;

// The decoding form of one DHT table. huffval has room for an AC table's 256
// symbols in both classes; a DC table uses the first 16.
struct HuffmanTable {
  uint16_t defined;  // all ones once loaded
  uint16_t min_length_minus_1;
  uint16_t min_length;  // shortest code length, 1 to 16; 16 without codes
  uint16_t bits[16];    // codes of length k + 1
  uint16_t mincode[16];
  uint16_t maxcode[16];  // one past the last code of length k + 1
  uint16_t valptr[16];   // huffval index of the first symbol of length k + 1
  uint16_t lookup[kHuffmanLookupSize];  // symbol of every code value below 1024
  uint16_t huffval[kAcSymbolCount];
};

struct QuantTable {
  uint16_t defined;   // all ones once loaded
  int16_t values[64]; // DQT values x 16, kept to 16 bits, zigzag order
};

// ---------------------------------------------------------------------------
// Decoder state

inline constexpr int kReadBufferSize = 8196;
inline constexpr int kScratchSize = 4096;

struct DecoderState {
  // Input buffer and segment reader
  int input_handle;
  int16_t bytes_left;
  uint16_t read_pos;  // index in read_buffer of the next byte
  uint8_t read_buffer[kReadBufferSize];
  uint8_t scratch[kScratchSize + 1];

  // Run sequence
  char file_name[128];
  int16_t pass;             // 0 in the first pass, 2 in the second
  int16_t palette_present;  // nonzero once the palette is settled

  // Frame and scan headers
  int16_t width;
  int16_t height;
  int16_t component_count;
  int16_t max_h;
  int16_t max_v;
  ComponentSpec components[4];
  ScanComponent scan_components[4];

  // Table segments
  HuffmanTable dc_tables[2];
  HuffmanTable ac_tables[2];
  QuantTable quant_tables[4];
  uint16_t restart_interval;
  uint16_t restart_countdown;

  // Bit reader
  uint16_t bit_window;
  int16_t bit_count;
};

// ---------------------------------------------------------------------------
// Command-line settings, every one a signed 16-bit value, in storage order

struct ViewerOptions {
  int16_t left_offset;          // -o
  int16_t palette_selection;    // -p
  int16_t reduction_algorithm;  // -s
  int16_t output_file;          // -f
  int16_t cutoff_rate;          // -v
  int16_t region_selection;     // -j
  int16_t error_limit;          // -e
  int16_t axis_weight;          // -@
  int16_t output_mode;          // -m
  int16_t zoom;                 // -z
  int16_t info_level;           // -i
  int16_t clear_condition;      // -c
};

// The values of output_mode.
inline constexpr int16_t kModeColor = 0;
inline constexpr int16_t kModeMonochrome = 1;
inline constexpr int16_t kModeHalf = 2;
inline constexpr int16_t kModePreview = 8;

// ---------------------------------------------------------------------------
// Band buffers (allocated per pass by the scan drivers and the prescan)

inline constexpr int kMaxBandRows = 32;

struct BandBuffer {
  uint8_t* plane;              // P x 8 * max_v bytes, one allocation
  uint8_t* rows[kMaxBandRows]; // rows[r] = plane + r * P; 8 * max_v entries set
  int32_t stride;              // P
};

// ---------------------------------------------------------------------------
// Rendering

inline constexpr int kErrorRowLength = 1121;  // the widest screen plus one

// Eight times the error carried to one pixel, per gun. The grey renderers use
// `r` alone.
struct ErrorEntry {
  int16_t r;
  int16_t g;
  int16_t b;
};

// FM-R BIOS parameter blocks, byte for byte (little-endian words).
struct PaletteBlock {
  uint8_t bytes[8];
};
struct PixelBlock {
  uint8_t bytes[14];
};
struct LineCopyBlock {
  uint8_t bytes[16];
};

// What the display services hand to the BIOS: DS and ES address this record,
// and the offsets in DI and in the far pointer of PixelBlock count from its
// first byte.
struct BiosDataSegment {
  PaletteBlock palette_block;
  PixelBlock pixel_block;
  LineCopyBlock line_copy_block;
  uint8_t pixel_planes[4];  // p0 to p3 of DrawPixelGroup
  uint8_t query_buffer[16]; // DetectScreenSize
};

// ---------------------------------------------------------------------------
// Palette selection

struct PaletteCandidate {
  uint16_t code;  // r * 256 + g * 16 + b, 4-bit guns
  int32_t key;    // count (first group) or weight (second group)
};

inline constexpr int kColorTableSize = 4096;
inline constexpr int kMaxCandidates = 1024;

// ---------------------------------------------------------------------------
// The program-state block

struct ProgramState {
  ViewerOptions options;
  DecoderState decoder;

  // 16 entries of (R, G, B), levels 0 to 255, entry 0 first.
  uint8_t analog_palette[16][3];

  // The ColorHistogram during the prescan (one count per 4-bit colour,
  // index r4 * 256 + g4 * 16 + b4), then the InverseColorMap (the palette
  // entry nearest to each such colour) once the display is set up.
  uint32_t color_table[kColorTableSize];

  PaletteCandidate candidates[kMaxCandidates];

  // McuBlocks: slot, block column, block row, value (natural order).
  int16_t mcu_blocks[3][4][4][64];

  BandBuffer bands[3];

  ErrorEntry error_rows[2][kErrorRowLength];
  int16_t current_error_row;  // which of error_rows is the current row

  int16_t screen_width;
  int16_t screen_height;
  int16_t display_left;

  BiosDataSegment bios;
};

extern ProgramState program;

inline constexpr uint16_t kAllOnes = 0xFFFF;
