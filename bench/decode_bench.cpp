// The block-decoding kernels on a cjpeg-made file: whole scans through the
// three MCU decoders, and the inverse DCT per block.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/idct.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_entry.h"
#include "platform/os/files.h"
#include "stream/jpeg_input.h"
#include "unit/decode_scan_setup.h"

namespace {

// Times JPEG decoding at two levels. For the scan benchmarks, a generated picture goes through the
// external cjpeg program once per quality. Each iteration then reopens that file, prepares the
// first scan and calls one decoder for every MCU, so opening and preparation are inside the timed
// loop. OpenScan must come before any decode call, and each pass closes the handle it opened. The
// inverse DCT benchmark needs no file and cycles through coefficient blocks made beforehand.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A picture with smooth shading, edges and grain, as PPM or PGM.
std::string SyntheticPicture(int channels) {
  std::string pnm = (channels == 3 ? "P6\n" : "P5\n") + std::to_string(kWidth) + " " +
                    std::to_string(kHeight) + "\n255\n";
  // The fixed seed gives the same samples on every run, so timings compare like with like.
  std::mt19937 random(1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool disc = (x - 400) * (x - 400) + (y - 200) * (y - 200) < 120 * 120;
      for (int c = 0; c < channels; ++c) {
        // Outside the disc the ramp wraps at 256, which makes the hard edges: x = 639, y = 479, c
        // = 2 gives 383 + 159 = 542, stored as 30 before the grain.
        int level = disc ? 200 - 40 * c : (x * (c + 1) / 5 + y / 3) % 256;
        // Grain of -6 to 6 can push a level past either end, hence the clamp below. The cast comes
        // first because the generator's result is unsigned.
        level += static_cast<int>(random() % 13) - 6;
        pnm.push_back(static_cast<char>(std::clamp(level, 0, 255)));
      }
    }
  }
  return pnm;
}

// cjpeg's file of the picture, written to a temporary file; its name.
std::string MakeJpegFile(int channels, const std::string& options) {
  // A writable array, since mkstemp replaces the six X's in place with the unique name.
  char picture[] = "/tmp/miruka-bench-XXXXXX";
  int fd = mkstemp(picture);
  std::string pnm = SyntheticPicture(channels);
  if (fd < 0 || write(fd, pnm.data(), pnm.size()) != static_cast<ssize_t>(pnm.size())) {
    std::abort();
  }
  close(fd);
  std::string jpeg = std::string(picture) + ".jpg";
  std::string command = "cjpeg " + options + " " + picture + " > " + jpeg;
  if (std::system(command.c_str()) != 0) std::abort();
  // Only the source picture goes here; the JPEG stays for the caller to remove.
  unlink(picture);
  return jpeg;
}

// The files of the run, by quality; removed when the benchmark ends.
struct ColourFiles {
  // Indexed by quality, 0 to 100; an empty name means that file has not been made yet.
  std::string names[101];
  ~ColourFiles() {
    for (const std::string& name : names) {
      if (!name.empty()) unlink(name.c_str());
    }
  }
};

const std::string& ColourFile(int quality) {
  static ColourFiles files;
  std::string& file = files.names[quality];
  if (file.empty()) file = MakeJpegFile(3, "-sample 2x2 -quality " + std::to_string(quality));
  return file;
}

// Opens the file into fresh records and brings the decoder to the first byte
// of its scan.
ScanGeometry OpenScan(const std::string& name, ScanRecords& records, ScanDecoder& decoder) {
  // Clears what the previous pass left, as the same records serve every iteration.
  records = ScanRecords{};
  const int handle = OpenFileForReading(name.c_str());
  if (handle < 0) std::abort();
  StartReading(records.input.buffer, handle);
  ScanGeometry geometry;
  if (!PrepareFirstScan(records, decoder, &geometry)) std::abort();
  return geometry;
}

void DecodeScan(benchmark::State& state, McuDecoder decode) {
  const std::string& name = ColourFile(static_cast<int>(state.range(0)));
  auto records = std::make_unique<ScanRecords>();
  auto decoder = std::make_unique<ScanDecoder>();
  int64_t mcus = 0;
  for (auto _ : state) {
    ScanGeometry g = OpenScan(name, *records, *decoder);
    // With 2x2 sampling an MCU covers 16 x 16 pixels, so one pass is 40 * 30 = 1200 calls.
    for (int m = 0; m < g.mcus_across * g.mcus_down; ++m) decode(*decoder);
    benchmark::DoNotOptimize(decoder->blocks);
    // A scan that hit a fault would give a meaningless rate, so the run stops instead.
    if (records->input.buffer.fault) std::abort();
    CloseFile(records->input.buffer.input_handle);
    mcus += g.mcus_across * g.mcus_down;
  }
  state.counters["MCU/s"] =
      benchmark::Counter(static_cast<double>(mcus), benchmark::Counter::kIsRate);
  state.SetLabel("640x480 4:2:0 quality " + std::to_string(state.range(0)));
}

void BM_DecodeMcu(benchmark::State& state) { DecodeScan(state, DecodeMcu); }
void BM_DecodeMcuLuma(benchmark::State& state) { DecodeScan(state, DecodeMcuLuma); }
void BM_DecodeMcuDc(benchmark::State& state) { DecodeScan(state, DecodeMcuDc); }
BENCHMARK(BM_DecodeMcu)->Arg(50)->Arg(75)->Arg(95)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMcuLuma)->Arg(75)->Arg(95)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMcuDc)->Arg(75)->Arg(95)->Unit(benchmark::kMicrosecond);

// Coefficient blocks as decoding leaves them: a few low frequencies
// (argument 0), or dense (argument 1).
std::vector<std::array<int16_t, 64>> CoefficientBlocks(bool dense) {
  std::mt19937 random(2);
  std::vector<std::array<int16_t, 64>> blocks(256);
  for (auto& block : blocks) {
    block.fill(0);
    // Sparse blocks fill the first 1 to 10 zigzag positions, the lowest frequencies; the rest stay
    // zero.
    int count = dense ? 64 : 1 + static_cast<int>(random() % 10);
    for (int l = 0; l < count; ++l) {
      block[kZigzagOrder[l]] = static_cast<int16_t>(static_cast<int>(random() % 801) - 400);
    }
  }
  return blocks;
}

void BM_InverseDct8x8(benchmark::State& state) {
  const auto blocks = CoefficientBlocks(state.range(0) != 0);
  std::array<int16_t, 64> work;
  std::size_t next = 0;
  for (auto _ : state) {
    // The transform overwrites its block, so each iteration works on a fresh copy; the copy is
    // part of the measured time.
    work = blocks[next++ % blocks.size()];
    InverseDct8x8(work.data());
    benchmark::DoNotOptimize(work);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "dense blocks" : "sparse blocks");
}
BENCHMARK(BM_InverseDct8x8)->Arg(0)->Arg(1);

}  // namespace
