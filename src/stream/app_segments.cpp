#include "stream/app_segments.h"

#include <cstring>

#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

bool InSecondPass() { return program.decoder.pass > 1; }

const char* ScratchText(uint16_t offset) {
  return reinterpret_cast<const char*>(program.decoder.scratch + offset);
}

// ---------------------------------------------------------------------------
// APP9 with the identifier word ZEPHA: "ZEPHA", 0, a code, then what the
// code says.

constexpr uint16_t kZephaCodeOffset = 6;
constexpr uint16_t kZephaContentOffset = 7;
constexpr uint8_t kZephaText = 0;
constexpr uint8_t kZepha16Palette = 4;
constexpr uint8_t kZepha256Palette = 8;
constexpr uint8_t kZephaColorSpace = 128;
constexpr uint8_t kZephaNo16 = 132;
constexpr uint8_t kZephaNo256 = 136;

// The two forms of one notice: the listing's, and the short one of levels
// 0 and 1.
struct ZephaNotice {
  const char* listed;
  const char* short_form;
};

void PrintNotice(const ZephaNotice& notice) {
  Print("%s", program.options.info_level >= 2 ? notice.listed : notice.short_form);
}

// The 16 entries of the segment become the palette. A body too short for all
// 48 bytes gives 0 for the missing ones (scratch is cleared past the body).
void TakeZephaPalette() {
  std::memcpy(program.analog_palette, program.decoder.scratch + kZephaContentOffset,
              sizeof program.analog_palette);
  program.decoder.palette_present = static_cast<int16_t>(kAllOnes);
}

// Each line names the entry by its byte offset in the palette, 0, 3, ..., 45.
void ListZephaPalette() {
  if (program.options.info_level < 3) return;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = program.analog_palette[i];
    Print(msg::kZephaPaletteEntry, 3 * i, entry[0], entry[1], entry[2]);
  }
}

// The picture is shown in monochrome, with no palette to choose.
void ForbidColorReduction() {
  program.options.output_mode = kModeMonochrome;
  program.decoder.palette_present = static_cast<int16_t>(kAllOnes);
}

void ActOnZephaCode(uint8_t code) {
  switch (code) {
    case kZephaText:
      Print(program.options.info_level >= 2 ? msg::kZephaText : msg::kZephaTextShort,
            ScratchText(kZephaContentOffset));
      return;
    case kZepha16Palette:
      PrintNotice({msg::kZepha16Palette, msg::kZepha16PaletteShort});
      TakeZephaPalette();
      ListZephaPalette();
      return;
    case kZepha256Palette: PrintNotice({msg::kZepha256Palette, msg::kZepha256PaletteShort}); return;
    case kZephaColorSpace: PrintNotice({msg::kZephaColorSpace, msg::kZephaColorSpaceShort}); return;
    case kZephaNo16:
      PrintNotice({msg::kZephaNo16, msg::kZephaNo16Short});
      ForbidColorReduction();
      return;
    case kZephaNo256:
      PrintNotice({msg::kZephaNo256, msg::kZephaNo256Short});
      ForbidColorReduction();
      return;
    default:
      Print("%s", msg::kZephaUnknownCode);  // no line feed: the next output follows on
      return;
  }
}

}  // namespace

void ReadApp0() {
  uint16_t b = ReadSegmentLength();
  ReadSegmentStart(b);  // a long APP0 (a large thumbnail) is accepted
  if (InSecondPass()) return;
  int16_t level = program.options.info_level;
  if (level >= 2) Print(msg::kApp0Length, b);
  if (level < 3) return;
  const uint8_t* body = program.decoder.scratch;
  if (std::memcmp(body, "JFIF", 5) == 0) {  // the four letters and a zero byte
    Print(msg::kJfifVersion, body[5], body[6]);
  } else {
    Print("%s", msg::kNotJfif);
  }
}

void ReadApp9() {
  uint16_t b = ReadParsedSegment(msg::kApp9TooLong);
  if (InSecondPass()) return;
  // ReadSegmentBody has cleared scratch past the body: the zero at offset b
  // ends a text, and a body of just the five letters still matches below.
  if (program.options.info_level >= 2) Print(msg::kApp9Length, b);
  const uint8_t* body = program.decoder.scratch;
  if (std::memcmp(body, "ZEPHA", 6) != 0) {  // the word and a zero byte
    if (program.options.info_level >= 3) Print("%s", msg::kNotZepha);
    return;
  }
  uint8_t code = body[kZephaCodeOffset];
  if (program.options.info_level >= 3) Print(msg::kZephaCode, code);
  ActOnZephaCode(code);
}

void ReadCom() {
  uint16_t b = ReadSegmentLength();
  ReadSegmentStart(b);
  DecoderState& d = program.decoder;
  // A comment longer than the scratch area keeps its first 4095 bytes.
  if (b > kScratchSize) d.scratch[kScratchSize - 1] = 0;
  if (InSecondPass()) return;
  // 0x1A, the end-of-file mark of text files, ends the text.
  uint8_t* end_mark = static_cast<uint8_t*>(std::memchr(d.scratch, 0x1A, kScratchSize));
  if (end_mark != nullptr) *end_mark = 0;
  if (program.options.info_level >= 2) {
    Print(msg::kComLength, b);
    Print(msg::kComText, ScratchText(0));
  } else {
    Print(msg::kComTextShort, ScratchText(0));
  }
}
