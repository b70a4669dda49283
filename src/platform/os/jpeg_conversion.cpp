#include "platform/os/jpeg_conversion.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "common/marker_codes.h"
#include "platform/os/file_notes.h"
#include "platform/os/jpeg_orientation.h"

namespace {

// ---------------------------------------------------------------------------
// The sessions with libjpeg. libjpeg ends an error by calling error_exit,
// which must not return; here it jumps back to RunTranscoding or
// RunReencoding, the viewer's two setjmps. Only trivially destructible
// objects live between a setjmp and the jump (the records below and
// libjpeg's own C frames), so the jump skips no destructor.

struct ErrorTrap {
  jpeg_error_mgr manager;  // first, so libjpeg's err pointer is the trap's
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int message_code;
  bool too_many_scans;
};

[[noreturn]] void TrapError(j_common_ptr info) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  trap->message_code = info->err->msg_code;
  (*info->err->format_message)(info, trap->message);
  std::longjmp(trap->jump, 1);
}

// Warnings (corrupt data libjpeg passes over, a premature end of the file)
// and trace messages are not told.
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

struct ScanCounter {
  jpeg_progress_mgr progress;  // first, as for the trap
  int limit;
};

void CountScans(j_common_ptr info) {
  auto* counter = reinterpret_cast<ScanCounter*>(info->progress);
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > counter->limit) {
    reinterpret_cast<ErrorTrap*>(info->err)->too_many_scans = true;
    info->err->msg_code = 0;
    (*info->err->error_exit)(info);
  }
}

// The file as libjpeg reads it, as jpeg_stdio_src reads it but for the end:
// once a read has found the end of the file, the file is not read again, and
// every later refill is the fake EOI the end gives. A damaged file's scans
// ask for bytes again and again after the end (once per block of
// coefficients), and each read there is a system call for nothing.
constexpr std::size_t kInputBlockSize = 4096;

struct FileInput {
  jpeg_source_mgr manager;  // first: the callbacks find the rest from it
  std::FILE* file;
  bool at_start;            // no byte read yet: an empty file is an error
  bool ended;               // a read has found the end
  JOCTET block[kInputBlockSize];
};

FileInput& InputOf(j_decompress_ptr source) {
  return *reinterpret_cast<FileInput*>(source->src);
}

void StartInput(j_decompress_ptr source) {
  FileInput& input = InputOf(source);
  input.at_start = true;
  input.ended = false;
}

boolean RefillInput(j_decompress_ptr source) {
  FileInput& input = InputOf(source);
  std::size_t count = input.ended ? 0 : std::fread(input.block, 1, kInputBlockSize, input.file);
  if (count == 0) {
    if (input.at_start) ERREXIT(source, JERR_INPUT_EMPTY);
    WARNMS(source, JWRN_JPEG_EOF);
    input.ended = true;
    input.block[0] = 0xFF;
    input.block[1] = JPEG_EOI;
    count = 2;
  }
  input.manager.next_input_byte = input.block;
  input.manager.bytes_in_buffer = count;
  input.at_start = false;
  return TRUE;
}

void SkipInput(j_decompress_ptr source, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& manager = InputOf(source).manager;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    RefillInput(source);
  }
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void FinishInput(j_decompress_ptr) {}

void ReadFromFile(j_decompress_ptr source, FileInput& input, std::FILE* file) {
  input.file = file;
  input.manager.init_source = StartInput;
  input.manager.fill_input_buffer = RefillInput;
  input.manager.skip_input_data = SkipInput;
  input.manager.resync_to_restart = jpeg_resync_to_restart;
  input.manager.term_source = FinishInput;
  input.manager.bytes_in_buffer = 0;
  input.manager.next_input_byte = nullptr;
  source->src = &input.manager;
}

// The converted stream, grown in memory by libjpeg's destination callbacks.
// The bytes stay ours whatever way the conversion ends (jpeg_mem_dest's
// buffer is known to its caller only once the stream is finished, so a
// failure after it had grown left the caller a buffer libjpeg had freed).
struct GrowingOutput {
  jpeg_destination_mgr manager;  // first: the callbacks find the rest from it
  unsigned char* bytes;          // malloc'd; freed with the Session
  std::size_t capacity;
  std::size_t size;              // set when the stream is finished
  std::size_t limit;             // the most it may grow to
};

constexpr std::size_t kFirstOutputCapacity = std::size_t{64} << 10;

GrowingOutput& OutputOf(j_compress_ptr target) {
  return *reinterpret_cast<GrowingOutput*>(target->dest);
}

// Makes the buffer `capacity` bytes; ends the conversion when there is no
// memory for it.
void GrowOutput(j_compress_ptr target, std::size_t capacity) {
  GrowingOutput& output = OutputOf(target);
  if (capacity > output.limit) {
    if (output.capacity >= output.limit) ERREXIT1(target, JERR_OUT_OF_MEMORY, 11);
    capacity = output.limit;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(output.bytes, capacity));
  if (grown == nullptr) ERREXIT1(target, JERR_OUT_OF_MEMORY, 10);
  const std::size_t used = output.capacity;
  output.bytes = grown;
  output.capacity = capacity;
  output.manager.next_output_byte = grown + used;
  output.manager.free_in_buffer = capacity - used;
}

void StartOutput(j_compress_ptr target) {
  OutputOf(target).capacity = 0;
  GrowOutput(target, kFirstOutputCapacity);
}

// Called with the whole buffer full.
boolean ExtendOutput(j_compress_ptr target) {
  GrowOutput(target, 2 * OutputOf(target).capacity);
  return TRUE;
}

void FinishOutput(j_compress_ptr target) {
  GrowingOutput& output = OutputOf(target);
  output.size = output.capacity - output.manager.free_in_buffer;
}

// Everything libjpeg touches, outside RunTranscoding's and RunReencoding's
// frames, so that what it holds after the jump is well defined.
// Zero-initialised: jpeg_destroy on an object never created does nothing.
struct Session {
  ErrorTrap trap;
  ScanCounter counter;
  jpeg_decompress_struct source;
  jpeg_compress_struct target;
  std::FILE* input;
  FileInput file_input;    // libjpeg's source: the file
  long memory_limit;       // libjpeg's own bound, above the frame's estimate
  GrowingOutput output;
  bool exif_first;         // the file's first segment is APP1 "Exif"
  StoredColours colours;   // RunReencoding: what the samples hold
};

// The markers jpegtran -copy all keeps: every APPn and COM segment.
void SaveMarkers(j_decompress_ptr source) {
  jpeg_save_markers(source, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(source, JPEG_APP0 + m, 0xFFFF);
}

bool HasPrefix(const jpeg_saved_marker_ptr marker, int code, const char* prefix, unsigned size) {
  return marker->marker == code && marker->data_length >= size &&
         std::memcmp(marker->data, prefix, size) == 0;
}

// As jpegtran: a JFIF or Adobe segment that libjpeg writes itself is not
// copied a second time. A new encoding of the colours drops the file's Adobe
// segment, whose transform no longer says what the samples are.
void CopyMarkers(j_decompress_ptr source, j_compress_ptr target, bool drop_adobe) {
  for (jpeg_saved_marker_ptr m = source->marker_list; m != nullptr; m = m->next) {
    if (target->write_JFIF_header && HasPrefix(m, JPEG_APP0, "JFIF", 5)) continue;
    if ((drop_adobe || target->write_Adobe_marker) && HasPrefix(m, JPEG_APP0 + 14, "Adobe", 5)) continue;
    jpeg_write_marker(target, m->marker, m->data, m->data_length);
  }
}

// libjpeg's errors jump to the trap, its warnings are not told, and the
// scans are counted.
void TrapErrors(Session& t) {
  t.source.err = jpeg_std_error(&t.trap.manager);
  t.trap.manager.error_exit = TrapError;
  t.trap.manager.emit_message = IgnoreMessage;
  t.trap.manager.output_message = IgnoreOutput;
  t.target.err = &t.trap.manager;
  t.counter.progress.progress_monitor = CountScans;
}

// The decompressor reads the file's headers, its APPn and COM segments saved.
void ReadSourceHeaders(Session& t) {
  jpeg_create_decompress(&t.source);
  t.source.mem->max_memory_to_use = t.memory_limit;
  t.source.progress = &t.counter.progress;
  ReadFromFile(&t.source, t.file_input, t.input);
  SaveMarkers(&t.source);
  jpeg_read_header(&t.source, TRUE);
}

// The compressor's memory bound and its destination, the growing output.
void PrepareTarget(Session& t) {
  jpeg_create_compress(&t.target);
  t.target.mem->max_memory_to_use = t.memory_limit;
  t.output.manager.init_destination = StartOutput;
  t.output.manager.empty_output_buffer = ExtendOutput;
  t.output.manager.term_destination = FinishOutput;
  t.target.dest = &t.output.manager;
}

// As jpegtran: an Exif segment first means no JFIF segment is added.
void FollowExifFirst(Session& t) {
  if (t.exif_first) t.target.write_JFIF_header = FALSE;
}

// true when the stream is written; false after an error (the trap holds it).
bool RunTranscoding(Session& t) {
  TrapErrors(t);
  if (setjmp(t.trap.jump) != 0) return false;
  ReadSourceHeaders(t);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t.source);
  PrepareTarget(t);
  jpeg_copy_critical_parameters(&t.source, &t.target);
  FollowExifFirst(t);
  jpeg_write_coefficients(&t.target, coefficients);
  CopyMarkers(&t.source, &t.target, false);
  jpeg_finish_compress(&t.target);
  jpeg_finish_decompress(&t.source);
  return true;
}

J_COLOR_SPACE ColourSpaceOf(StoredColours colours) {
  switch (colours) {
    case StoredColours::kRgb: return JCS_RGB;
    case StoredColours::kCmyk: return JCS_CMYK;
    case StoredColours::kYcck: return JCS_YCCK;
    case StoredColours::kYccOrGrey: break;
  }
  return JCS_YCbCr;
}

// One row of CMYK samples as RGB, as djpeg writes a CMYK picture to a PPM
// file: the inverted samples Adobe's encoders store, each ink times the
// black, rounded (R = C * K / 255).
void CmykRowToRgb(const JSAMPLE* cmyk, JSAMPLE* rgb, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned black = cmyk[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<JSAMPLE>((cmyk[c] * black + 127) / 255);
  }
}

// The picture decoded to RGB (CMYK and YCCK through CMYK) and encoded
// again as cjpeg encodes a PPM file with -quality 95 -sample 1x1: YCbCr,
// every component 1 x 1, the standard Huffman tables. The APPn and COM
// segments come along. true when the stream is written.
bool RunReencoding(Session& t) {
  TrapErrors(t);
  if (setjmp(t.trap.jump) != 0) return false;
  ReadSourceHeaders(t);
  t.source.jpeg_color_space = ColourSpaceOf(t.colours);
  t.source.out_color_space = t.colours == StoredColours::kRgb ? JCS_RGB : JCS_CMYK;
  jpeg_start_decompress(&t.source);

  PrepareTarget(t);
  t.target.image_width = t.source.output_width;
  t.target.image_height = t.source.output_height;
  t.target.input_components = 3;
  t.target.in_color_space = JCS_RGB;
  jpeg_set_defaults(&t.target);
  jpeg_set_quality(&t.target, kReencodingQuality, TRUE);
  for (int c = 0; c < t.target.num_components; ++c) {
    t.target.comp_info[c].h_samp_factor = 1;
    t.target.comp_info[c].v_samp_factor = 1;
  }
  FollowExifFirst(t);
  jpeg_start_compress(&t.target, TRUE);
  CopyMarkers(&t.source, &t.target, true);

  const JDIMENSION width = t.source.output_width;
  auto* pool = reinterpret_cast<j_common_ptr>(&t.source);
  JSAMPARRAY decoded = (*t.source.mem->alloc_sarray)(pool, JPOOL_IMAGE,
                                                     width * t.source.output_components, 1);
  JSAMPARRAY rgb = t.colours == StoredColours::kRgb
                       ? decoded
                       : (*t.source.mem->alloc_sarray)(pool, JPOOL_IMAGE, width * 3, 1);
  while (t.source.output_scanline < t.source.output_height) {
    jpeg_read_scanlines(&t.source, decoded, 1);
    if (rgb != decoded) CmykRowToRgb(decoded[0], rgb[0], width);
    jpeg_write_scanlines(&t.target, rgb, 1);
  }
  jpeg_finish_compress(&t.target);
  jpeg_finish_decompress(&t.source);
  return true;
}

// Gives back what libjpeg holds, on every way out of the conversion.
struct SessionRelease {
  void operator()(Session* t) const {
    jpeg_destroy_compress(&t->target);
    jpeg_destroy_decompress(&t->source);
    std::free(t->output.bytes);
    delete t;
  }
};

std::string Mebibytes(uint64_t bytes) {
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

std::string OverLimit(const char* what, uint64_t needed, uint64_t limit) {
  return std::string(what) + " would need " + Mebibytes(needed) +
         " of memory, more than the conversion's limit of " + Mebibytes(limit);
}

// The step that makes a stream the viewer reads from the file, or none.
struct FirstStep {
  bool needed = false;
  ConversionKind kind = ConversionKind::kCoding;
};

bool SequentialHuffman(uint8_t sof_code) { return sof_code == kSof0 || sof_code == kSof1; }

FirstStep FirstStepFor(const FileSurvey& survey, StoredColours colours) {
  const uint8_t code = survey.frame.sof_code;
  if (colours != StoredColours::kYccOrGrey) return {true, ConversionKind::kColours};
  if (CodingConvertible(code)) return {true, ConversionKind::kCoding};
  const int components = static_cast<int>(survey.frame.components.size());
  if (SequentialHuffman(code) && components > 1 && survey.first_scan_components > 0 &&
      survey.first_scan_components < components) {
    return {true, ConversionKind::kSeparateScans};
  }
  return {};
}

// The first conversion, by libjpeg, from the file.
ConversionStep RunFirstStep(std::FILE* file, const FileSurvey& survey, ConversionKind kind,
                            StoredColours colours, uint64_t memory_limit, std::vector<uint8_t>& bytes) {
  ConversionStep step;
  step.kind = kind;
  step.sof_code = survey.frame.sof_code;
  step.components = static_cast<int>(survey.frame.components.size());
  step.colours = colours;
  const uint64_t needed = CoefficientBytes(survey.frame);
  if (needed > memory_limit) {
    step.end = ConversionEnd::kTooLarge;
    step.reason = OverLimit("its coefficients", needed, memory_limit);
    return step;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    step.end = ConversionEnd::kFailed;
    step.reason = std::strerror(errno);
    return step;
  }
  // libjpeg's bound leaves room for its own tables and buffers beside the
  // coefficients, so the estimate above is the limit that refuses a frame.
  std::unique_ptr<Session, SessionRelease> t(new Session{});
  t->input = file;
  t->counter.limit = kConversionScanLimit;
  t->memory_limit = static_cast<long>(memory_limit + (uint64_t{32} << 20));
  t->output.limit = static_cast<std::size_t>(memory_limit);
  t->exif_first = survey.exif_first;
  t->colours = colours;
  const bool written = kind == ConversionKind::kColours ? RunReencoding(*t) : RunTranscoding(*t);
  if (written) {
    step.end = ConversionEnd::kConverted;
    bytes.assign(t->output.bytes, t->output.bytes + t->output.size);
  } else if (t->trap.too_many_scans) {
    step.end = ConversionEnd::kFailed;
    step.reason = "it has more than " + std::to_string(kConversionScanLimit) + " scans";
  } else if (t->trap.message_code == JERR_NO_BACKING_STORE ||
             t->trap.message_code == JERR_OUT_OF_MEMORY) {
    step.end = ConversionEnd::kTooLarge;
    step.reason = "libjpeg ran out of memory (" + std::string(t->trap.message) + ")";
  } else {
    step.end = ConversionEnd::kFailed;
    step.reason = t->trap.message;
  }
  return step;
}

// The whole file in memory, when it holds no more than `limit` bytes.
bool ReadWholeFile(std::FILE* file, uint64_t limit, std::vector<uint8_t>& bytes, ConversionStep& step) {
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    step.end = ConversionEnd::kFailed;
    step.reason = std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(size) > limit) {
    step.end = ConversionEnd::kTooLarge;
    step.reason = OverLimit("the file read whole", static_cast<uint64_t>(size), limit);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  return true;
}

// The frame of a stream in memory.
FirstFrame FrameOfBytes(std::vector<uint8_t>& bytes) {
  std::FILE* stream = bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return {};
  FirstFrame frame = ReadFirstFrame(stream);
  std::fclose(stream);
  return frame;
}

// The orientation applied to `bytes` (the first conversion's stream, or the file
// read whole when `bytes` is empty); `bytes` becomes the turned stream.
ConversionStep RunOrientationStep(std::FILE* file, const FileSurvey& survey, uint64_t memory_limit,
                                  std::vector<uint8_t>& bytes) {
  ConversionStep step;
  step.kind = ConversionKind::kOrientation;
  step.sof_code = survey.frame.sof_code;
  step.components = static_cast<int>(survey.frame.components.size());
  step.orientation = survey.orientation;
  std::vector<uint8_t> whole;
  std::vector<uint8_t>& input = bytes.empty() ? whole : bytes;
  if (bytes.empty() && !ReadWholeFile(file, memory_limit, whole, step)) return step;
  const uint64_t needed = 2 * CoefficientBytes(FrameOfBytes(input));
  if (needed > memory_limit) {
    step.end = ConversionEnd::kTooLarge;
    step.reason = OverLimit("its transform", needed, memory_limit);
    return step;
  }
  Reorientation turned = ApplyOrientation(input, survey.orientation);
  if (!turned.done) {
    step.end = ConversionEnd::kFailed;
    step.reason = turned.reason;
    return step;
  }
  step.end = ConversionEnd::kConverted;
  step.trimmed_columns = turned.trimmed_columns;
  step.trimmed_rows = turned.trimmed_rows;
  bytes = std::move(turned.bytes);
  return step;
}

}  // namespace

Conversion ConvertToSequential(std::FILE* file, uint64_t memory_limit) {
  Conversion result;
  if (std::fseek(file, 0, SEEK_SET) != 0) return result;
  const FileSurvey survey = SurveyFile(file);
  const uint8_t code = survey.frame.sof_code;
  if (!survey.frame.found || !(CodingConvertible(code) || SequentialHuffman(code))) return result;
  const StoredColours colours = ColoursOf(survey);
  const FirstStep first = FirstStepFor(survey, colours);
  const bool turn = survey.orientation != kUprightOrientation;
  if (!first.needed && !turn) return result;

  std::vector<uint8_t> bytes;
  if (first.needed) {
    result.steps.push_back(RunFirstStep(file, survey, first.kind, colours, memory_limit, bytes));
  }
  if (turn && (result.steps.empty() || result.steps.back().end == ConversionEnd::kConverted)) {
    result.steps.push_back(RunOrientationStep(file, survey, memory_limit, bytes));
  }
  const ConversionStep& last = result.steps.back();
  if (last.end == ConversionEnd::kTooLarge || (last.end == ConversionEnd::kFailed && bytes.empty())) {
    result.end = last.end;
    result.reason = last.reason;
    return result;
  }
  result.end = ConversionEnd::kConverted;
  result.bytes = std::move(bytes);
  return result;
}
