#include "platform/os/visible_controls.h"

#include <cstdint>

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr uint8_t kDelete = 0x7F;

bool IsC0OrDelete(uint8_t byte) { return (byte < 0x20 && byte != '\n') || byte == kDelete; }

// A byte below 0x80 as a terminal may show it: a C0 control or DEL in caret
// notation ("^[" for ESC, "^?" for DEL: the byte with bit 6 flipped after
// the caret), anything else as it is.
void AppendSingleByte(uint8_t byte, std::string* out) {
  if (IsC0OrDelete(byte)) out->push_back('^');
  out->push_back(static_cast<char>(IsC0OrDelete(byte) ? byte ^ 0x40 : byte));
}

uint8_t ByteAt(std::string_view text, std::size_t at) {
  return at < text.size() ? static_cast<uint8_t>(text[at]) : 0;
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at `at` (whose first byte is 0x80
// or above) and its code point; 0 when the bytes there form none (a stray
// continuation byte, an overlong form, a surrogate, a cut character).
struct Utf8Character {
  std::size_t length;
  uint32_t code_point;
};

Utf8Character DecodeUtf8(std::string_view text, std::size_t at) {
  uint8_t lead = ByteAt(text, at);
  std::size_t length = 0;
  uint8_t second_low = 0x80;
  uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {0, 0};
  }
  uint8_t second = ByteAt(text, at + 1);
  if (second < second_low || second > second_high) return {0, 0};
  uint32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    uint8_t next = ByteAt(text, at + i);
    if (!IsContinuation(next)) return {0, 0};
    code_point = code_point << 6 | (next & 0x3F);
  }
  return {length, code_point};
}

bool IsC1(uint32_t code_point) { return code_point >= 0x80 && code_point <= 0x9F; }

std::string ShownForUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    uint8_t byte = ByteAt(text, at);
    if (byte < 0x80) {
      AppendSingleByte(byte, &out);
      ++at;
      continue;
    }
    Utf8Character character = DecodeUtf8(text, at);
    if (character.length == 0 || IsC1(character.code_point)) {
      out.append(kReplacementCharacter);
      at += character.length == 0 ? 1 : character.length;
      continue;
    }
    out.append(text.substr(at, character.length));
    at += character.length;
  }
  return out;
}

// Shift-JIS: 0x81-0x9F and 0xE0-0xFC lead a two-byte character whose trail
// byte is 0x40-0x7E or 0x80-0xFC.
bool IsShiftJisLead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsShiftJisTrail(uint8_t byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

bool IsEightBitControlRange(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

std::string ShownForShiftJis(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    uint8_t byte = ByteAt(text, at);
    if (IsShiftJisLead(byte) && at + 1 < text.size() && IsShiftJisTrail(ByteAt(text, at + 1))) {
      out.append(text.substr(at, 2));
      at += 2;
      continue;
    }
    if (IsEightBitControlRange(byte)) {
      out.push_back('?');
    } else if (byte < 0x80) {
      AppendSingleByte(byte, &out);
    } else {
      out.push_back(static_cast<char>(byte));
    }
    ++at;
  }
  return out;
}

}  // namespace

std::string WithVisibleControls(std::string_view text, ConsoleEncoding encoding) {
  return encoding == ConsoleEncoding::kUtf8 ? ShownForUtf8(text) : ShownForShiftJis(text);
}
