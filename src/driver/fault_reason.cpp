/*
 * Turns the fault that ended a run into one English line for standard error. The fault's catalogue
 * text finds a row in a table, and the row's kind chooses the lead put before its formatted words;
 * two of the texts may also gain a hint about conversion. An empty string means there is nothing
 * to say and stops the report. For an error in JPEG data, a note on the kind of file can take the
 * place of the finished line, so the line is built first and written last.
 */
#include "driver/fault_reason.h"

#include <cinttypes>
#include <cstdio>

#include "messages.h"
#include "platform/os/diagnostic.h"
#include "platform/os/file_notes.h"

namespace {

// What kind of end a fault is: it decides the words before the reason.
enum class ReasonKind {
  // FaultReason returns an empty string for this kind whatever the words hold, so its rows leave
  // them empty.
  kNoted,        // the platform layer has written the reason
  kCommandLine,  // "bad argument "-m5": ..."
  kData,         // "bad JPEG data in pic.jpg at byte 20 (0x14): ..."
  kCannotShow,   // "cannot show pic.jpg: ..."
  kDisplay,      // "the display failed: ..."
  kMemory,       // "out of memory: ..."
  kNotDrawn,     // "pic.jpg was not drawn: ..."
};

// The English words of each catalogue text that ends a run; the "%d", "%X"
// take the fault's values in the order the catalogue's text takes them.
struct ReasonEntry {
  const FaultText* text;
  ReasonKind kind;
  // A printf format that is handed the fault's three ints from values[0] on. It may use fewer,
  // since printf ignores surplus arguments, but it cannot skip one: the picture size text reads
  // values[0] and then values[1].
  const char* words;
};

// A catalogue text without a row here still ends the run properly, but its reason shrinks to "the
// run ended on an unnamed fault". The search takes the first row that matches, so a second row for
// the same text would have no effect.
constexpr ReasonEntry kReasons[] = {
    {&fault_text::kNoJpegFileNamed, ReasonKind::kCommandLine,
     "no JPEG file is named: give one or more after the options (miruka [options] file...; "
     "see --help)"},
    {&fault_text::kJpegOpenFailed, ReasonKind::kNoted, ""},
    {&fault_text::kBadParameter, ReasonKind::kCommandLine, "it is not accepted (see --help)"},
    {&fault_text::kRgbOpenFailed, ReasonKind::kNoted, ""},
    {&fault_text::kRgbTruncated, ReasonKind::kNoted, ""},
    {&fault_text::kPaletteWriteFailed, ReasonKind::kNoted, ""},
    {&fault_text::kJpegTruncated, ReasonKind::kData,
     "the file ends there, before the picture is complete"},
    {&fault_text::kJpegReadError, ReasonKind::kNoted, ""},
    {&fault_text::kUnsupportedFormat, ReasonKind::kData,
     "a frame of a kind the viewer does not decode (marker FF %02X)"},
    {&fault_text::kFrameNotFound, ReasonKind::kData,
     "marker FF %02X where a frame header (SOF0 or SOF1) was expected"},
    {&fault_text::kUnknownMarker, ReasonKind::kData, "an unknown marker FF %02X"},
    {&fault_text::kSofTooLong, ReasonKind::kData,
     "the frame header (SOF) is %u bytes long; 4096 at most are read"},
    {&fault_text::kSofTooShort, ReasonKind::kData,
     "the frame header (SOF) is %u bytes long, too short for its fields"},
    {&fault_text::kBadPrecision, ReasonKind::kData,
     "the sample precision is %d bits; a baseline frame has 8"},
    {&fault_text::kTwelveBitPrecision, ReasonKind::kData,
     "the samples have %d bits; the viewer decodes 8-bit samples only"},
    {&fault_text::kBadImageSize, ReasonKind::kData,
     "the picture size %d x %d is not one the viewer can draw (1 to 32767 each)"},
    {&fault_text::kTooManyComponents, ReasonKind::kData,
     "the frame has %d components; 4 at most are accepted"},
    {&fault_text::kBadHorizontalRatio, ReasonKind::kData,
     "a horizontal sampling factor of %d (1 to 4 expected)"},
    {&fault_text::kBadVerticalRatio, ReasonKind::kData,
     "a vertical sampling factor of %d (1 to 4 expected)"},
    {&fault_text::kBadQuantId, ReasonKind::kData,
     "a component names quantisation table %d (0 to 3 expected)"},
    {&fault_text::kUnexpectedMarker, ReasonKind::kData,
     "marker FF %02X where the scan header (SOS) was expected"},
    {&fault_text::kSosTooLong, ReasonKind::kData,
     "the scan header (SOS) is %u bytes long; 4096 at most are read"},
    {&fault_text::kSosTooShort, ReasonKind::kData,
     "the scan header (SOS) is %u bytes long, too short for its fields"},
    {&fault_text::kTooManyScans, ReasonKind::kData,
     "the scan header names %d components; 4 at most are accepted"},
    {&fault_text::kBadScanCount, ReasonKind::kData, "the scan header names no component"},
    {&fault_text::kUndefinedDcTable, ReasonKind::kData,
     "the scan uses DC Huffman table %d, which no DHT segment defined"},
    {&fault_text::kUndefinedAcTable, ReasonKind::kData,
     "the scan uses AC Huffman table %d, which no DHT segment defined"},
    {&fault_text::kUndefinedComponent, ReasonKind::kData,
     "the scan names component %d, which the frame does not have"},
    {&fault_text::kUndefinedQuant, ReasonKind::kData,
     "the scan's component uses quantisation table %d, which no DQT segment defined"},
    {&fault_text::kDhtTooLong, ReasonKind::kData,
     "a DHT segment is %u bytes long; 4096 at most are read"},
    {&fault_text::kBadDcTableNumber, ReasonKind::kData,
     "a DHT table's class and number byte is %02X (00, 01, 10 or 11 expected)"},
    {&fault_text::kBadAcTableNumber, ReasonKind::kData,
     "a DHT table's class and number byte is %02X (00, 01, 10 or 11 expected)"},
    {&fault_text::kDhtTooManySymbols, ReasonKind::kData,
     "a DHT table counts %d codes, more than its class holds (16 DC, 256 AC)"},
    {&fault_text::kDhtTruncated, ReasonKind::kData,
     "a DHT table runs past the end of its %u-byte segment"},
    {&fault_text::kDqtTooLong, ReasonKind::kData,
     "a DQT segment is %u bytes long; 4096 at most are read"},
    {&fault_text::kBadQuantNumber, ReasonKind::kData,
     "a DQT segment defines quantisation table %d (0 to 3 expected)"},
    {&fault_text::kBadQuantPrecision, ReasonKind::kData,
     "a DQT table has precision %d (0 for 8-bit or 1 for 16-bit values expected)"},
    {&fault_text::kDqtTruncated, ReasonKind::kData,
     "a 16-bit DQT table runs past the end of its %u-byte segment"},
    {&fault_text::kDriTooLong, ReasonKind::kData,
     "a DRI segment is %u bytes long; 4096 at most are read"},
    {&fault_text::kDnlTooLong, ReasonKind::kData,
     "a DNL segment is %u bytes long; 4096 at most are read"},
    {&fault_text::kApp9TooLong, ReasonKind::kData,
     "an APP9 segment is %u bytes long; 4096 at most are read"},
    {&fault_text::kMarkerInData, ReasonKind::kData,
     "a marker FF %02X inside the entropy-coded data of the scan"},
    {&fault_text::kUnexpectedRestart, ReasonKind::kData,
     "marker FF %02X where a restart marker (RST0 to RST7) was due"},
    {&fault_text::kUnknownColorSpace, ReasonKind::kCannotShow,
     "its frame has %d components in one scan; the viewer shows 3 (YCbCr colour) or 1 (grey)"},
    {&fault_text::kOutOfMemory, ReasonKind::kMemory, "the run needs more memory than it can have"},
    {&fault_text::kNonInterleaveUnsupported, ReasonKind::kCannotShow,
     "its %d components are coded in separate scans (non-interleaved), which the viewer does "
     "not decode"},
    {&fault_text::kClearScreenError, ReasonKind::kDisplay,
     "the screen could not be cleared (BIOS AH=%d, DX=%d, CX=%d)"},
    {&fault_text::kPaletteSetError, ReasonKind::kDisplay,
     "the palette could not be set (BIOS AH=%d, DX=%d, CX=%d)"},
    {&fault_text::kDrawPixelError, ReasonKind::kDisplay,
     "pixels could not be drawn (BIOS AH=%d, DX=%d, CX=%d)"},
    {&fault_text::kScrollError, ReasonKind::kDisplay,
     "the screen could not be scrolled (BIOS AH=%d, DX=%d, CX=%d)"},
    {&fault_text::kLineCopyError, ReasonKind::kDisplay,
     "a line could not be copied (BIOS AH=%d, DX=%d, CX=%d)"},
    {&fault_text::kTooManyColors, ReasonKind::kNotDrawn,
     "%d colours of the picture are candidates for the palette, too many for its selection "
     "(1023 at most); a smaller cut-off rate helps (-v16 always does), as do -m1 (monochrome) "
     "and -p0 (a palette file)"},
};

// Gives null when no row has the fault's text. The pointer leads into the constant table, so it
// stays valid and nobody frees it.
const ReasonEntry* EntryOf(const Fault& fault) {
  for (const ReasonEntry& entry : kReasons) {
    if (entry.text->text == fault.text) return &entry;
  }
  return nullptr;
}

// The words may come from the fault's own reason as well as from the table, so both are read as
// formats and a plain percent sign in them must be doubled. snprintf cuts the result at 511
// characters instead of running past the buffer; the lead and the hint are joined outside it and
// do not count towards that limit.
std::string Formatted(const char* words, const int (&values)[3]) {
  char line[512];
  std::snprintf(line, sizeof line, words, values[0], values[1], values[2]);
  return line;
}

std::string ByteWords(int64_t offset) {
  char words[64];
  // The longest result is 50 characters (9 of words, 20 of decimal, 4, 16 hex digits and the
  // bracket), so 64 bytes hold any offset. Offset 20 gives " at byte 20 (0x14)". The cast is there
  // because the hex conversion takes an unsigned value.
  std::snprintf(words, sizeof words, " at byte %" PRId64 " (0x%" PRIX64 ")", offset,
                static_cast<uint64_t>(offset));
  return words;
}

// The file as the line names it.
std::string FileWords(const std::string& file_name) {
  return file_name.empty() ? std::string("the JPEG file") : NoteName(file_name);
}

// Gives the part of the line before the reason, with its own colon and space, so that the words
// can follow directly.
std::string Lead(ReasonKind kind, const Fault& fault, const std::string& file_name) {
  switch (kind) {
    case ReasonKind::kNoted: return {};
    case ReasonKind::kCommandLine:
      // A fault that carries no argument, such as a missing file name may be, gets no lead and its
      // words stand alone.
      return fault.name != nullptr ? std::string("bad argument \"") + fault.name + "\": " : "";
    case ReasonKind::kData:
      // A negative offset means the position is not known; the byte is then left out. Offset 0 is
      // a real position and is shown.
      return "bad JPEG data in " + FileWords(file_name) +
             (fault.offset >= 0 ? ByteWords(fault.offset) : "") + ": ";
    case ReasonKind::kCannotShow: return "cannot show " + FileWords(file_name) + ": ";
    case ReasonKind::kDisplay: return "the display failed: ";
    case ReasonKind::kMemory: return "out of memory: ";
    case ReasonKind::kNotDrawn: return FileWords(file_name) + " was not drawn: ";
  }
  return {};
}

// The note on the file that stands for the reason of a data error: the file
// is of a coding the viewer does not decode, or no JPEG file. False when
// none was written.
bool NotedAsFileKind(const Fault& fault, const std::string& file_name) {
  // This is for JPEG data errors of a named file. Without a name there is nothing for a note to be
  // about, so the ordinary reason is written.
  if (fault.code != ExitCode::kJpegData || file_name.empty()) return false;
  bool frame_refused = fault.text == fault_text::kUnsupportedFormat.text ||
                       fault.text == fault_text::kFrameNotFound.text;
  // The range is checked before the cast to one byte, which would otherwise fold other values into
  // markers: 0x1C2 would pass for C2. A marker with no known coding kind goes on to the test
  // below.
  if (frame_refused && fault.values[0] >= 0 && fault.values[0] <= 0xFF &&
      UnsupportedCodingKind(static_cast<uint8_t>(fault.values[0])) != nullptr) {
    NoteUnsupportedCoding(file_name, static_cast<uint8_t>(fault.values[0]));
    return true;
  }
  // The call both tests the file and writes the note, so its answer must reach ReportFaultReason:
  // dropping it would put two lines on standard error for one fault.
  return NoteIfNotJpeg(file_name);
}

// What MIRUKA_CONVERT=1 would do for a file the viewer cannot show as it
// is: four components (CMYK, YCCK) or components in scans of their own.
// Nothing when the variable is set: its conversion said what it did.
std::string ConversionHint(const Fault& fault) {
  if (ConversionRequested()) return {};
  if (fault.text == fault_text::kNonInterleaveUnsupported.text) {
    return "; MIRUKA_CONVERT=1 shows it, converted losslessly in memory";
  }
  // values[0] is the frame's component count. A frame of 4 gets the hint, while one of 2 has the
  // same text but gets none, as this conversion is for CMYK and YCCK.
  if (fault.text == fault_text::kUnknownColorSpace.text && fault.values[0] == 4) {
    return "; MIRUKA_CONVERT=1 shows a CMYK or YCCK file, converted to YCbCr in memory";
  }
  return {};
}

}  // namespace

// A sample precision fault with values[0] = 12 at offset 20 reads "bad JPEG data in pic.jpg at
// byte 20 (0x14): the sample precision is 12 bits; a baseline frame has 8", where NoteName leaves
// the name as it is.
std::string FaultReason(const Fault& fault, const std::string& file_name) {
  // This test comes before the search, so a silent end, which need not have a catalogue text, is
  // not reported as an unnamed fault.
  if (fault.printer == FaultPrinter::kNone || fault.noted) return {};
  const ReasonEntry* entry = EntryOf(fault);
  // The sentence must not be empty, because ReportFaultReason would take that as nothing to report
  // and the failure would leave no reason.
  if (entry == nullptr) return "the run ended on an unnamed fault";
  if (entry->kind == ReasonKind::kNoted) return {};
  // A fault's own reason replaces just the words; the lead still follows the kind of its row. It
  // is looked at after the kNoted test, so it cannot bring back a line the platform layer has
  // already written.
  const char* words = fault.reason != nullptr ? fault.reason : entry->words;
  return Lead(entry->kind, fault, file_name) + Formatted(words, fault.values) +
         ConversionHint(fault);
}

void ReportFaultReason(const Fault& fault, const std::string& file_name) {
  const std::string reason = FaultReason(fault, file_name);
  // Leaving here also keeps NotedAsFileKind from adding a note to a fault that was already
  // explained or needs no explanation.
  if (reason.empty()) return;
  if (NotedAsFileKind(fault, file_name)) return;
  ReportPlatformProblem(reason);
}
