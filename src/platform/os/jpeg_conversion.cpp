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

namespace {

// ---------------------------------------------------------------------------
// The first markers

// Two bytes, big-endian; -1 at the end of the file.
int ReadWordFrom(std::FILE* file) {
  int high = std::getc(file);
  int low = std::getc(file);
  if (high == EOF || low == EOF) return -1;
  return high << 8 | low;
}

// The frame header after its marker: length, precision, height, width, the
// component count and three bytes per component.
FirstFrame ReadFrameHeaderFrom(std::FILE* file, int code) {
  FirstFrame frame;
  frame.found = true;
  frame.sof_code = static_cast<uint8_t>(code);
  int length = ReadWordFrom(file);
  if (length < 8 || std::getc(file) == EOF) return frame;
  frame.height = ReadWordFrom(file);
  frame.width = ReadWordFrom(file);
  int count = std::getc(file);
  if (frame.height < 0 || frame.width < 0 || count == EOF) {
    frame.height = frame.width = 0;
    return frame;
  }
  for (int i = 0; i < count && 8 + 3 * (i + 1) <= length; ++i) {
    int id = std::getc(file);
    int factors = std::getc(file);
    int table = std::getc(file);
    if (id == EOF || factors == EOF || table == EOF) break;
    frame.components.push_back({factors >> 4, factors & 0x0F});
  }
  return frame;
}

}  // namespace

FirstFrame ReadFirstFrame(std::FILE* file) {
  if (std::getc(file) != kMarkerPrefix || std::getc(file) != kSoi) return {};
  for (;;) {
    int c;
    do {
      c = std::getc(file);
    } while (c != EOF && c != kMarkerPrefix);
    while (c == kMarkerPrefix) c = std::getc(file);  // fill bytes
    if (c == EOF || c == kEoi || c == kSos) return {};
    if (IsFrameMarker(c)) return ReadFrameHeaderFrom(file, c);
    if (IsStandaloneMarker(c) || c == kSoi || c == kStuffedZero) continue;
    int length = ReadWordFrom(file);
    if (length < 2 || std::fseek(file, length - 2, SEEK_CUR) != 0) return {};
  }
}

uint64_t CoefficientBytes(const FirstFrame& frame) {
  int h_max = 1;
  int v_max = 1;
  for (const FirstFrame::Sampling& s : frame.components) {
    if (s.h < 1 || s.h > 4 || s.v < 1 || s.v > 4) return 0;
    if (s.h > h_max) h_max = s.h;
    if (s.v > v_max) v_max = s.v;
  }
  auto round_up = [](uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; };
  uint64_t total = 0;
  for (const FirstFrame::Sampling& s : frame.components) {
    // Blocks across and down, as libjpeg counts them: the component's
    // samples in whole blocks, then whole sampling units of blocks.
    uint64_t across = (static_cast<uint64_t>(frame.width) * s.h + 8 * h_max - 1) / (8 * h_max);
    uint64_t down = (static_cast<uint64_t>(frame.height) * s.v + 8 * v_max - 1) / (8 * v_max);
    total += round_up(across, s.h) * round_up(down, s.v) * sizeof(JBLOCK);
  }
  return total;
}

namespace {

// ---------------------------------------------------------------------------
// The transcoding. libjpeg ends an error by calling error_exit, which must
// not return; here it jumps back to RunTranscoding, the one setjmp of the
// viewer. Only trivially destructible objects live between the two (the
// records below and libjpeg's own C frames), so the jump skips no destructor.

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

// The converted stream, grown in memory by libjpeg's destination callbacks.
// The bytes stay ours whatever way the conversion ends (jpeg_mem_dest's
// buffer is known to its caller only once the stream is finished, so a
// failure after it had grown left the caller a buffer libjpeg had freed).
struct GrowingOutput {
  jpeg_destination_mgr manager;  // first: the callbacks find the rest from it
  unsigned char* bytes;          // malloc'd; freed with the Transcoding
  std::size_t capacity;
  std::size_t size;              // set when the stream is finished
};

constexpr std::size_t kFirstOutputCapacity = std::size_t{64} << 10;

GrowingOutput& OutputOf(j_compress_ptr target) {
  return *reinterpret_cast<GrowingOutput*>(target->dest);
}

// Makes the buffer `capacity` bytes; ends the conversion when there is no
// memory for it.
void GrowOutput(j_compress_ptr target, std::size_t capacity) {
  GrowingOutput& output = OutputOf(target);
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

// Everything libjpeg touches, outside RunTranscoding's frame, so that what
// it holds after the jump is well defined. Zero-initialised: jpeg_destroy
// on an object never created does nothing.
struct Transcoding {
  ErrorTrap trap;
  ScanCounter counter;
  jpeg_decompress_struct source;
  jpeg_compress_struct target;
  std::FILE* input;
  long memory_limit;       // libjpeg's own bound, above the frame's estimate
  GrowingOutput output;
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

// As jpegtran: an Exif segment first means no JFIF segment is added; a JFIF
// or Adobe segment that libjpeg writes itself is not copied a second time.
void CopyMarkers(j_decompress_ptr source, j_compress_ptr target) {
  for (jpeg_saved_marker_ptr m = source->marker_list; m != nullptr; m = m->next) {
    if (target->write_JFIF_header && HasPrefix(m, JPEG_APP0, "JFIF", 5)) continue;
    if (target->write_Adobe_marker && HasPrefix(m, JPEG_APP0 + 14, "Adobe", 5)) continue;
    jpeg_write_marker(target, m->marker, m->data, m->data_length);
  }
}

// true when the stream is written; false after an error (the trap holds it).
bool RunTranscoding(Transcoding& t) {
  t.source.err = jpeg_std_error(&t.trap.manager);
  t.trap.manager.error_exit = TrapError;
  t.trap.manager.emit_message = IgnoreMessage;
  t.trap.manager.output_message = IgnoreOutput;
  t.target.err = &t.trap.manager;
  t.counter.progress.progress_monitor = CountScans;
  if (setjmp(t.trap.jump) != 0) return false;

  jpeg_create_decompress(&t.source);
  t.source.mem->max_memory_to_use = t.memory_limit;
  t.source.progress = &t.counter.progress;
  jpeg_stdio_src(&t.source, t.input);
  SaveMarkers(&t.source);
  jpeg_read_header(&t.source, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t.source);

  jpeg_create_compress(&t.target);
  t.target.mem->max_memory_to_use = t.memory_limit;
  jpeg_copy_critical_parameters(&t.source, &t.target);
  jpeg_saved_marker_ptr first = t.source.marker_list;
  if (first != nullptr && HasPrefix(first, JPEG_APP0 + 1, "Exif\0\0", 6)) {
    t.target.write_JFIF_header = FALSE;
  }
  t.output.manager.init_destination = StartOutput;
  t.output.manager.empty_output_buffer = ExtendOutput;
  t.output.manager.term_destination = FinishOutput;
  t.target.dest = &t.output.manager;
  jpeg_write_coefficients(&t.target, coefficients);
  CopyMarkers(&t.source, &t.target);
  jpeg_finish_compress(&t.target);
  jpeg_finish_decompress(&t.source);
  return true;
}

// Gives back what libjpeg holds, on every way out of the conversion.
struct TranscodingRelease {
  void operator()(Transcoding* t) const {
    jpeg_destroy_compress(&t->target);
    jpeg_destroy_decompress(&t->source);
    std::free(t->output.bytes);
    delete t;
  }
};

std::string Mebibytes(uint64_t bytes) {
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

}  // namespace

Conversion ConvertToSequential(std::FILE* file, uint64_t memory_limit) {
  Conversion result;
  if (std::fseek(file, 0, SEEK_SET) != 0) return result;
  const FirstFrame frame = ReadFirstFrame(file);
  if (!frame.found || !CodingConvertible(frame.sof_code)) return result;
  const uint64_t needed = CoefficientBytes(frame);
  if (needed > memory_limit) {
    result.end = ConversionEnd::kTooLarge;
    result.reason = "its coefficients would need " + Mebibytes(needed) +
                    " of memory, more than the conversion's limit of " + Mebibytes(memory_limit);
    return result;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    result.end = ConversionEnd::kFailed;
    result.reason = std::strerror(errno);
    return result;
  }

  // libjpeg's bound leaves room for its own tables and buffers beside the
  // coefficients, so the estimate above is the limit that refuses a frame.
  std::unique_ptr<Transcoding, TranscodingRelease> t(new Transcoding{});
  t->input = file;
  t->counter.limit = kConversionScanLimit;
  t->memory_limit = static_cast<long>(memory_limit + (uint64_t{32} << 20));
  if (RunTranscoding(*t)) {
    result.end = ConversionEnd::kConverted;
    result.bytes.assign(t->output.bytes, t->output.bytes + t->output.size);
  } else if (t->trap.too_many_scans) {
    result.end = ConversionEnd::kFailed;
    result.reason = "it has more than " + std::to_string(kConversionScanLimit) + " scans";
  } else if (t->trap.message_code == JERR_NO_BACKING_STORE ||
             t->trap.message_code == JERR_OUT_OF_MEMORY) {
    result.end = ConversionEnd::kTooLarge;
    result.reason = "libjpeg ran out of memory (" + std::string(t->trap.message) + ")";
  } else {
    result.end = ConversionEnd::kFailed;
    result.reason = t->trap.message;
  }
  return result;
}
