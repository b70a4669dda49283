#include "stream/app_segments.h"

#include <cstring>

#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

namespace {

bool InSecondPass(const HeaderReader& reader) { return reader.pass == Pass::kSecond; }

int16_t InfoLevel(const HeaderReader& reader) { return reader.options.info_level; }

const char* BodyText(const SegmentBody& body, uint16_t offset) {
  return reinterpret_cast<const char*>(body.bytes + offset);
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

void PrintNotice(const HeaderReader& reader, const ZephaNotice& notice) {
  Print("%s", InfoLevel(reader) >= 2 ? notice.listed : notice.short_form);
}

// The 16 entries of the segment become the palette. A body too short for all
// 48 bytes gives 0 for the missing ones (the body is cleared past its end).
void TakeZephaPalette(HeaderReader& reader) {
  AnalogPalette& palette = reader.settings.palette;
  static_assert(sizeof palette.entries + kZephaContentOffset <= sizeof reader.input.body.bytes);
  std::memcpy(palette.entries, reader.input.body.bytes + kZephaContentOffset,
              sizeof palette.entries);
  reader.settings.palette_settled = true;
}

// Each line names the entry by its byte offset in the palette, 0, 3, ..., 45.
void ListZephaPalette(const HeaderReader& reader) {
  if (InfoLevel(reader) < 3) return;
  for (int i = 0; i < kPaletteEntries; ++i) {
    const uint8_t* entry = reader.settings.palette.entries[i];
    Print(msg::kZephaPaletteEntry, 3 * i, entry[0], entry[1], entry[2]);
  }
}

// The picture is shown in monochrome, with no palette to choose.
void ForbidColorReduction(RunSettings& settings) {
  settings.output_mode = kModeMonochrome;
  settings.palette_settled = true;
}

void ActOnZephaCode(HeaderReader& reader, uint8_t code) {
  switch (code) {
    case kZephaText:
      PrintWithFileText(InfoLevel(reader) >= 2 ? msg::kZephaText : msg::kZephaTextShort,
                        BodyText(reader.input.body, kZephaContentOffset));
      return;
    case kZepha16Palette:
      PrintNotice(reader, {msg::kZepha16Palette, msg::kZepha16PaletteShort});
      TakeZephaPalette(reader);
      ListZephaPalette(reader);
      return;
    case kZepha256Palette:
      PrintNotice(reader, {msg::kZepha256Palette, msg::kZepha256PaletteShort});
      return;
    case kZephaColorSpace:
      PrintNotice(reader, {msg::kZephaColorSpace, msg::kZephaColorSpaceShort});
      return;
    case kZephaNo16:
      PrintNotice(reader, {msg::kZephaNo16, msg::kZephaNo16Short});
      ForbidColorReduction(reader.settings);
      return;
    case kZephaNo256:
      PrintNotice(reader, {msg::kZephaNo256, msg::kZephaNo256Short});
      ForbidColorReduction(reader.settings);
      return;
    default:
      Print("%s", msg::kZephaUnknownCode);  // no line feed: the next output follows on
      return;
  }
}

// The length word and the start of the body (see ReadSegmentStart).
struct SegmentStart {
  uint16_t length;
  Status fault;
};

SegmentStart ReadStartOfSegment(JpegInput& input) {
  uint16_t b = ReadSegmentLength(input.buffer);
  if (!input.buffer.fault) ReadSegmentStart(input, b);
  return {b, input.buffer.fault};
}

}  // namespace

Status ReadApp0(HeaderReader& reader) {
  // A long APP0 (a large thumbnail) is accepted.
  SegmentStart segment = ReadStartOfSegment(reader.input);
  if (segment.fault) return segment.fault;
  if (InSecondPass(reader)) return {};
  int16_t level = InfoLevel(reader);
  if (level >= 2) Print(msg::kApp0Length, segment.length);
  if (level < 3) return {};
  const uint8_t* body = reader.input.body.bytes;
  if (std::memcmp(body, "JFIF", 5) == 0) {  // the four letters and a zero byte
    Print(msg::kJfifVersion, body[5], body[6]);
  } else {
    Print("%s", msg::kNotJfif);
  }
  return {};
}

Status ReadApp9(HeaderReader& reader) {
  ParsedSegment segment = ReadParsedSegment(reader.input, fault_text::kApp9TooLong);
  if (segment.fault) return segment.fault;
  if (InSecondPass(reader)) return {};
  // ReadSegmentBody has cleared the body past its end: the zero at offset b
  // ends a text, and a body of just the five letters still matches below.
  if (InfoLevel(reader) >= 2) Print(msg::kApp9Length, segment.length);
  const uint8_t* body = reader.input.body.bytes;
  if (std::memcmp(body, "ZEPHA", 6) != 0) {  // the word and a zero byte
    if (InfoLevel(reader) >= 3) Print("%s", msg::kNotZepha);
    return {};
  }
  uint8_t code = body[kZephaCodeOffset];
  if (InfoLevel(reader) >= 3) Print(msg::kZephaCode, code);
  ActOnZephaCode(reader, code);
  return {};
}

Status ReadCom(HeaderReader& reader) {
  SegmentStart segment = ReadStartOfSegment(reader.input);
  if (segment.fault) return segment.fault;
  uint8_t* text = reader.input.body.bytes;
  // A comment longer than the body keeps its first 4095 bytes.
  if (segment.length > kScratchSize) text[kScratchSize - 1] = 0;
  if (InSecondPass(reader)) return {};
  // 0x1A, the end-of-file mark of text files, ends the text.
  uint8_t* end_mark = static_cast<uint8_t*>(std::memchr(text, 0x1A, kScratchSize));
  if (end_mark != nullptr) *end_mark = 0;
  if (InfoLevel(reader) >= 2) {
    Print(msg::kComLength, segment.length);
    PrintWithFileText(msg::kComText, BodyText(reader.input.body, 0));
  } else {
    PrintWithFileText(msg::kComTextShort, BodyText(reader.input.body, 0));
  }
  return {};
}
