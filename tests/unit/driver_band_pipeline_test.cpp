// The band loop on two threads against its plain twin, the band loop on the
// driver's thread: with recorders, which bands are rendered from which set,
// where each way out leaves the loop and what a band decoded ahead leaves
// behind (nothing); with the real decoders and renderers, the same screen,
// output, exit code, input position and decoder state for display faults and
// Ctrl-C at every band and for damaged data; and whole runs of the viewer with
// MIRUKA_THREADS=1 and 2, read faults at every read included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "decode/band_buffer.h"
#include "decode/mcu_layout.h"
#include "display/renderer.h"
#include "driver/band_loop.h"
#include "driver/band_pipeline.h"
#include "driver/command_line.h"
#include "driver/finish_run.h"
#include "driver/run.h"
#include "driver/scan_consumers.h"
#include "driver/scan_routines.h"
#include "driver/viewer.h"
#include "harness.h"
#include "messages.h"
#include "platform/machine/emulated_screen.h"
#include "platform/os/diagnostic.h"
#include "platform/os/interrupt.h"
#include "platform/os/process.h"
#include "platform_control.h"
#include "stderr_capture.h"
#include "stream/header_reader.h"
#include "stream/read_buffer.h"

namespace {

// ---------------------------------------------------------------------------
// Recorders

McuLayout LayoutOf(int32_t width, int32_t height, int32_t max_h, int32_t max_v) {
  Frame frame{};
  frame.width = static_cast<int16_t>(width);
  frame.height = static_cast<int16_t>(height);
  frame.component_count = 3;
  frame.components[0] = ComponentSpec{1, static_cast<int16_t>(max_h), static_cast<int16_t>(max_v), 0};
  frame.components[1] = ComponentSpec{2, 1, 1, 0};
  frame.components[2] = ComponentSpec{3, 1, 1, 0};
  frame.max_h = static_cast<int16_t>(max_h);
  frame.max_v = static_cast<int16_t>(max_v);
  return LayoutOfFrame(frame);
}

const Fault kInputFault = RunFault(fault_text::kMarkerInData, 0xD9);
const Fault kDisplayFault = RunFault(fault_text::kDrawPixelError, 2, 3, 4);

// What a loop did that can be seen, and what the recorders are to do.
struct Plan {
  int64_t input_fault_at_mcu = -1;  // that MCU (1 = the first) meets an input fault
  int32_t note_band = -1;           // that band's decoding writes a platform note
  int32_t throw_band = -1;          // that band's decoding throws std::bad_alloc
  int32_t display_fault_band = -1;  // that band's render ends in a display fault
  int32_t interrupt_band = -1;      // Ctrl-C while that band is rendered
  bool pending_at_start = false;    // Ctrl-C pending before the loop
};

struct Seen {
  std::vector<int32_t> rendered;        // the bands rendered, by their first row
  std::vector<bool> render_saw_its_band;  // every stored byte the band's own
  int64_t mcus = 0;                     // decoded (stored ones and the faulty one)
  std::string stderr_text;
  bool threw = false;
  Status fault;
};

// The value the recorders store for MCU m of band b, never 0 (a set's
// bytes start at 0).
uint8_t Mark(int32_t band, int32_t mcu) { return static_cast<uint8_t>(1 + (band * 7 + mcu) % 250); }

bool HoldsBand(const BandBuffers& set, int32_t band) {
  const McuLayout& layout = set.layout;
  for (int32_t x = 0, m = 0; x < layout.width; x += layout.mcu_width, ++m) {
    for (int32_t r = 0; r < layout.rows; ++r) {
      if (set.planes[0].rows[r][x] != Mark(band, m)) return false;
    }
  }
  return true;
}

// Runs the plain loop or the pipeline over `layout` with recorders that
// follow `plan`; the decoding counts MCUs in `mcus` as the decoder thread
// sees them.
Seen RunRecorded(BandThreads threads, const McuLayout& layout, const Plan& plan) {
  Seen seen;
  BandBuffers first;
  BandBuffers second;
  EXPECT_TRUE(AllocateSpareBandBuffers(first, layout, 1));
  EXPECT_TRUE(AllocateSpareBandBuffers(second, layout, 1));
  std::atomic<int64_t> mcus{0};
  // One MCU: counts, may meet the planned input fault; `true` to store it.
  auto decode_mcu = [&](int32_t band) -> bool {
    const int64_t n = ++mcus;
    if (band == plan.note_band && (n - 1) % ((layout.width + layout.mcu_width - 1) / layout.mcu_width) == 0) {
      ReportPlatformProblem("note of band " + std::to_string(band));
    }
    if (band == plan.throw_band) throw std::bad_alloc();
    return n != plan.input_fault_at_mcu;
  };
  auto render = [&](const BandBuffers& set, int32_t y0) -> Status {
    const int32_t band = y0 / layout.rows;
    seen.rendered.push_back(y0);
    seen.render_saw_its_band.push_back(HoldsBand(set, band));
    if (band == plan.interrupt_band) RaiseInterrupt();
    if (band == plan.display_fault_band) return kDisplayFault;
    return std::nullopt;
  };
  StderrCapture capture;
  ViewerRun run = RunStage([&]() -> Status {
    EnableBreakRequests();
    if (plan.pending_at_start) RaiseInterrupt();
    try {
      if (threads == BandThreads::kOne) {
        ReadBuffer input{};
        ScanDecoder decoder{};
        decoder.input = &input;
        int32_t band = 0;
        int32_t mcu = 0;
        // The plain loop's decoder and store see the band through the
        // render's y0 bookkeeping: the band is the number of renders so far.
        struct Context {
          decltype(decode_mcu)* decode;
          int32_t* band;
          int32_t* mcu;
        };
        static Context* context = nullptr;
        Context here{&decode_mcu, &band, &mcu};
        context = &here;
        seen.fault = RunBandLoop(
            decoder,
            [](ScanDecoder& d) {
              if (!(*context->decode)(*context->band)) d.input->fault = kInputFault;
            },
            layout,
            [&](int32_t x) {
              for (int32_t r = 0; r < layout.rows; ++r) first.planes[0].rows[r][x] = Mark(band, mcu);
              ++mcu;
            },
            [&](int32_t y0) -> Status {
              Status fault = render(first, y0);
              ++band;
              mcu = 0;
              return fault;
            });
        context = nullptr;
      } else {
        const PipelineEnd end = RunBandPipeline(
            layout, first, second,
            [&](int32_t y0, BandBuffers& set, const std::atomic<bool>& stop) -> Status {
              const int32_t band = y0 / layout.rows;
              for (int32_t x = 0, m = 0; x < layout.width; x += layout.mcu_width, ++m) {
                if (stop.load()) return std::nullopt;
                if (!decode_mcu(band)) return kInputFault;
                for (int32_t r = 0; r < layout.rows; ++r) set.planes[0].rows[r][x] = Mark(band, m);
              }
              return std::nullopt;
            },
            render);
        EXPECT_TRUE(end.ran);
        seen.fault = end.fault;
      }
    } catch (const std::bad_alloc&) {
      seen.threw = true;
    }
    return seen.fault;
  });
  seen.stderr_text = capture.Finish();
  seen.mcus = mcus.load();
  ReleaseSpareBandBuffers(first);
  ReleaseSpareBandBuffers(second);
  ResetPlatform();
  return seen;
}

void ExpectSameFault(const Status& actual, const Status& expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!actual) return;
  EXPECT_EQ(actual->text, expected->text);
  EXPECT_EQ(actual->code, expected->code);
  EXPECT_EQ(actual->values[0], expected->values[0]);
  EXPECT_EQ(actual->restores_text_screen, expected->restores_text_screen);
}

TEST(BandPipelineTest, EveryWayOutMatchesTheBandLoop) {
  // 40 x 40 at 1 x 1: five bands of five MCUs; 33 x 40 at 2 x 2: three
  // bands of three MCUs, the last band and column past the edges.
  const McuLayout layouts[] = {LayoutOf(40, 40, 1, 1), LayoutOf(33, 40, 2, 2)};
  for (const McuLayout& layout : layouts) {
    const int32_t columns = (layout.width + layout.mcu_width - 1) / layout.mcu_width;
    const int32_t bands = (layout.height + layout.rows - 1) / layout.rows;
    std::vector<Plan> plans;
    plans.push_back(Plan{});
    Plan pending;
    pending.pending_at_start = true;
    plans.push_back(pending);
    for (int64_t m = 1; m <= int64_t{columns} * bands; ++m) {
      Plan p;
      p.input_fault_at_mcu = m;
      plans.push_back(p);
    }
    for (int32_t b = 0; b < bands; ++b) {
      Plan display;
      display.display_fault_band = b;
      display.note_band = b + 1;  // decoded ahead, never taken
      plans.push_back(display);
      Plan interrupt;
      interrupt.interrupt_band = b;
      interrupt.note_band = b;
      plans.push_back(interrupt);
      Plan thrown;
      thrown.throw_band = b;
      plans.push_back(thrown);
      Plan both;  // the input fault of the band after a display fault is not seen
      both.display_fault_band = b;
      both.input_fault_at_mcu = int64_t{columns} * (b + 1) + 1;
      plans.push_back(both);
    }
    for (const Plan& plan : plans) {
      SCOPED_TRACE(testing::Message()
                   << "layout " << layout.width << " x " << layout.height << ", input fault at "
                   << plan.input_fault_at_mcu << ", display fault at " << plan.display_fault_band
                   << ", Ctrl-C at " << plan.interrupt_band << ", throw at " << plan.throw_band
                   << ", note at " << plan.note_band << ", pending " << plan.pending_at_start);
      const Seen plain = RunRecorded(BandThreads::kOne, layout, plan);
      const Seen piped = RunRecorded(BandThreads::kTwo, layout, plan);
      ExpectSameFault(piped.fault, plain.fault);
      EXPECT_EQ(piped.threw, plain.threw);
      EXPECT_EQ(piped.rendered, plain.rendered);
      EXPECT_EQ(piped.stderr_text, plain.stderr_text);
      for (bool held : piped.render_saw_its_band) EXPECT_TRUE(held);
      const bool ended_early = plan.display_fault_band >= 0 || plan.interrupt_band >= 0 ||
                               plan.pending_at_start;
      if (ended_early) {
        // At most the band after the last one taken was decoded ahead.
        EXPECT_GE(piped.mcus, plain.mcus);
        EXPECT_LE(piped.mcus, plain.mcus + columns) << plain.rendered.size() << " " << piped.rendered.size();
      } else {
        EXPECT_EQ(piped.mcus, plain.mcus);  // stopped after the fault, or after the last band
      }
    }
  }
}

TEST(BandPipelineTest, TheChoiceFollowsTheEnvironment) {
  {
    ScopedEnv one("MIRUKA_THREADS", "1");
    EXPECT_EQ(BandThreadsInForce(), BandThreads::kOne);
  }
  {
    ScopedEnv two("MIRUKA_THREADS", "2");
    EXPECT_EQ(BandThreadsInForce(), BandThreads::kTwo);
  }
  {
    ScopedEnv other("MIRUKA_THREADS", "4");
    EXPECT_EQ(BandThreadsInForce(), BandThreads::kOne);
  }
}

// ---------------------------------------------------------------------------
// The real decoders and renderers

std::string Fixture(const std::string& name) {
  return std::string(MIRUKA_SOURCE_DIR) + "/tests/golden/fixtures/" + name;
}

// A photo-like picture large enough for several reads of the input.
const std::string& BigPhoto() {
  static const std::string path = [] {
    static TempDir folder;
    const std::string file = folder.File("photo.320x400.jpg");
    WriteFileBytes(file, Cjpeg(SyntheticPhoto(320, 400, 3, 7),
                               {"-quality", "97", "-sample", "2x2", "-restart", "3"}));
    return file;
  }();
  return path;
}

// Damaged copies of a file with restarts: its end cut at several places, a
// marker inside the data, a restart marker of the wrong kind, one dropped.
std::vector<std::string> DamagedFiles() {
  static TempDir folder;
  std::vector<std::string> files;
  const std::string bytes = ReadFileBytes(BigPhoto());
  const std::size_t scan = bytes.find("\xFF\xDA");
  auto add = [&](const std::string& name, const std::string& content) {
    files.push_back(folder.File(name));
    WriteFileBytes(files.back(), content);
  };
  for (int percent : {30, 55, 80, 99}) {
    add("cut" + std::to_string(percent) + ".jpg", bytes.substr(0, bytes.size() * percent / 100));
  }
  std::string marker = bytes;
  marker.insert(scan + (bytes.size() - scan) / 2, "\xFF\xC4");
  add("marker.jpg", marker);
  std::size_t rst = bytes.find("\xFF\xD3", scan);
  if (rst != std::string::npos) {
    std::string wrong = bytes;
    wrong[rst + 1] = '\x05';
    add("wrong_rst.jpg", wrong);
    std::string dropped = bytes;
    dropped.erase(rst, 2);
    add("dropped_rst.jpg", dropped);
  }
  add("small_cut.jpg", ReadFileBytes(Fixture("damaged.truncated.jpg")));
  add("small_marker.jpg", ReadFileBytes(Fixture("damaged.marker_in_scan.jpg")));
  return files;
}

// What one drawing pass left.
struct PassResult {
  ViewerRun run;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> registers;
  int console_mode = -1;
  int16_t bytes_left = 0;
  uint16_t read_pos = 0;
  bool input_fault = false;
  BitReader bits{};
  uint16_t restart_countdown = 0;
  std::vector<int16_t> predictors;
  int renders = 0;
};

// The injection of the wrapped renderer.
struct Injection {
  int display_fault_band = -1;
  int interrupt_band = -1;
};
Injection injection;
BandRenderer real_render = nullptr;
int renders = 0;

// The display fault is recorded as a failed DrawPixelGroup records it, before
// the band is drawn: from then on nothing reaches the screen. (Arming the
// platform's BIOS fault here would change the test controls while the
// decoder thread reads them.)
void InjectingRender(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  if (renders == injection.display_fault_band) {
    renderer.display->fault = RunFault(fault_text::kDrawPixelError, 2, 0, 0);
  }
  real_render(renderer, bands, y0);
  if (renders == injection.interrupt_band) RaiseInterrupt();
  ++renders;
}

void SetFixedPalette(AnalogPalette& palette) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    palette.entries[i][0] = static_cast<uint8_t>((i * 5) % 16);
    palette.entries[i][1] = static_cast<uint8_t>((i * 3 + 2) % 16);
    palette.entries[i][2] = static_cast<uint8_t>((i * 11 + 7) % 16);
  }
}

// The drawing pass of `file` with `args` (one output mode, a palette given),
// on `threads`, with `inject` applied by band.
PassResult DrawPass(const std::string& file, std::vector<std::string> args, BandThreads threads,
                    const Injection& inject) {
  PassResult result;
  auto viewer = std::make_unique<Viewer>();
  injection = inject;
  renders = 0;
  result.run = RunStage([&]() -> Status {
    KeepScreenInMemory(true);
    viewer->options = DefaultOptions();
    args.insert(args.begin(), "miruka");
    args.push_back(file);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CommandLine line;
    if (Status fault = ParseCommandLine(static_cast<int>(argv.size()), argv.data(),
                                        viewer->options, line)) {
      return fault;
    }
    viewer->settings.output_mode = viewer->options.output_mode;
    SetFixedPalette(viewer->settings.palette);
    viewer->settings.palette_settled = true;
    OpenAsInput(viewer->input.buffer, file);
    HeaderReader walk = viewer->HeaderWalk();
    const WalkResult headers = ReadHeadersToScan(walk);
    if (headers.fault) return headers.fault;
    if (headers.end != WalkEnd::kScan) return std::nullopt;
    ScanRoutines routines;
    if (viewer->scan.interleaved) {
      if (!AllocateBandBuffers(viewer->bands, LayoutOfFrame(viewer->frame), 3)) return std::nullopt;
      routines = ChooseInterleavedRoutines(*viewer);
    } else {
      DecodeOneBlockPerMcu(viewer->frame);
      if (!AllocateBandBuffers(viewer->bands, LayoutOfFrame(viewer->frame), 1)) return std::nullopt;
      SetGreyRamp(viewer->settings.palette);
      routines = ChooseSingleComponentRoutines(*viewer);
    }
    if (Status fault = StartDrawing(*viewer)) return fault;
    real_render = routines.render;
    routines.render = InjectingRender;
    if (Status fault = DrawBands(*viewer, routines, threads)) return fault;
    return FinishPass(walk);
  });
  const EmulatedScreen& screen = TheScreen();
  result.pixels = screen.pixels;
  for (const auto& entry : screen.registers) result.registers.insert(result.registers.end(), entry, entry + 3);
  result.console_mode = screen.console_mode;
  const ReadBuffer& input = viewer->input.buffer;
  result.bytes_left = input.bytes_left;
  result.read_pos = input.read_pos;
  result.input_fault = input.fault.has_value();
  result.bits = viewer->decoder.bits;
  result.restart_countdown = viewer->decoder.restart_countdown;
  result.predictors.assign(std::begin(viewer->decoder.dc_predictors),
                           std::end(viewer->decoder.dc_predictors));
  result.renders = renders;
  ReleaseBandBuffers(viewer->bands);
  CloseInput(viewer->input.buffer);
  ResetPlatform();
  return result;
}

void ExpectSamePass(const PassResult& piped, const PassResult& plain, bool input_compared) {
  EXPECT_EQ(piped.run.output, plain.run.output);
  EXPECT_EQ(piped.run.exit_code, plain.run.exit_code);
  EXPECT_EQ(piped.run.restores_text_screen, plain.run.restores_text_screen);
  EXPECT_EQ(piped.renders, plain.renders);
  EXPECT_TRUE(piped.pixels == plain.pixels) << "the screens differ";
  EXPECT_EQ(piped.registers, plain.registers);
  EXPECT_EQ(piped.console_mode, plain.console_mode);
  if (!input_compared) return;
  EXPECT_EQ(piped.bytes_left, plain.bytes_left);
  EXPECT_EQ(piped.read_pos, plain.read_pos);
  EXPECT_EQ(piped.input_fault, plain.input_fault);
  EXPECT_EQ(piped.bits.window, plain.bits.window);
  EXPECT_EQ(piped.bits.count, plain.bits.count);
  EXPECT_EQ(piped.restart_countdown, plain.restart_countdown);
  EXPECT_EQ(piped.predictors, plain.predictors);
}

TEST(BandPipelineTest, DisplayFaultsAndCtrlCAtEveryBandLeaveTheSameScreen) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {Fixture("color.411.rst2.jpg"), {"-i0"}},
      {Fixture("color.odd.37x23.jpg"), {"-m2", "-i0"}},
      {Fixture("grey.q75.jpg"), {"-i0"}},
      {Fixture("sample.420.q85.jpg"), {"-m1", "-i0"}},
      {Fixture("sample.420.q85.jpg"), {"-m8", "-z2", "-i0"}},
  };
  for (const Case& c : cases) {
    const int bands = DrawPass(c.file, c.args, BandThreads::kOne, Injection{}).renders;
    EXPECT_GT(bands, 2);
    for (int band = -1; band <= bands; ++band) {
      for (bool interrupt : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.args[0] << " band " << band
                                        << (interrupt ? " Ctrl-C" : " display fault"));
        Injection inject;
        (interrupt ? inject.interrupt_band : inject.display_fault_band) = band;
        const PassResult plain = DrawPass(c.file, c.args, BandThreads::kOne, inject);
        const PassResult piped = DrawPass(c.file, c.args, BandThreads::kTwo, inject);
        // A run ended before its last band leaves the input where the band
        // loop stopped reading only on the one thread; nothing reads it then.
        const bool ended_early = band >= 0 && band < bands - 1;
        ExpectSamePass(piped, plain, !ended_early);
        if (band < 0) {
          EXPECT_EQ(plain.run.exit_code, -1);
        }
      }
    }
  }
}

TEST(BandPipelineTest, DamagedDataEndsAtTheSameMcu) {
  for (const std::string& file : DamagedFiles()) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i0"}, {"-m1", "-i0"}, {"-m8", "-i0"}}) {
      SCOPED_TRACE(file + " " + args[0]);
      const PassResult plain = DrawPass(file, args, BandThreads::kOne, Injection{});
      const PassResult piped = DrawPass(file, args, BandThreads::kTwo, Injection{});
      ExpectSamePass(piped, plain, true);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole runs

struct WholeRun {
  ViewerRun run;
  std::string stderr_text;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> registers;
  int console_mode = -1;
};

WholeRun RunWhole(const char* threads, std::vector<std::string> args, const std::string& keys,
                  bool keys_waiting, int failing_read) {
  ScopedEnv env("MIRUKA_THREADS", threads);
  WholeRun result;
  args.insert(args.begin(), "miruka");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  StderrCapture capture;
  result.run = RunCaptured(
      [&] {
        KeepScreenInMemory(true);
        if (keys_waiting) SupplyKeys(&keys, true);
        FailFileReadAfter(failing_read);
        ExitProcess(ToInt(RunViewer(static_cast<int>(argv.size()) - 1, argv.data())));
      },
      keys);
  result.stderr_text = capture.Finish();
  const EmulatedScreen& screen = TheScreen();
  result.pixels = screen.pixels;
  for (const auto& entry : screen.registers) result.registers.insert(result.registers.end(), entry, entry + 3);
  result.console_mode = screen.console_mode;
  ResetPlatform();
  return result;
}

void ExpectSameWholeRun(const WholeRun& piped, const WholeRun& plain) {
  EXPECT_EQ(piped.run.output, plain.run.output);
  EXPECT_EQ(piped.run.exit_code, plain.run.exit_code);
  EXPECT_EQ(piped.stderr_text, plain.stderr_text);
  EXPECT_TRUE(piped.pixels == plain.pixels) << "the screens differ";
  EXPECT_EQ(piped.registers, plain.registers);
  EXPECT_EQ(piped.console_mode, plain.console_mode);
}

TEST(BandPipelineTest, WholeRunsAreTheSameOnOneAndTwoThreads) {
  std::vector<std::string> files = {Fixture("sample.420.q85.jpg"), Fixture("color.411.rst2.jpg"),
                                    Fixture("color.odd.37x23.jpg"), Fixture("grey.q75.jpg"),
                                    Fixture("color.wide.1200x40.jpg"), BigPhoto()};
  for (const std::string& damaged : DamagedFiles()) files.push_back(damaged);
  struct Options {
    std::vector<std::string> args;
    std::string keys;
    bool waiting;
  };
  const Options option_sets[] = {
      {{"-i0"}, "", false},           {{"-m1", "-i0"}, "", false},
      {{"-m2", "-i0"}, "", false},    {{"-m8", "-i0"}, "", false},
      {{"-z2", "-p3", "-i0"}, "", false},
      {{"-i2"}, "\x1b", false},       // the bell and the key wait, ESC keeps the picture
      {{"-i1"}, "x", true},           // a key typed while drawing, then one that clears
      {{"-i1"}, "\x1b\x1b", true},    // ESC typed while drawing
      {{"-i5"}, "\x1b", false},       // restarts listed: one thread either way
  };
  for (const std::string& file : files) {
    for (const Options& o : option_sets) {
      std::vector<std::string> args = o.args;
      args.push_back(file);
      SCOPED_TRACE(file + " " + o.args[0]);
      const WholeRun plain = RunWhole("1", args, o.keys, o.waiting, -1);
      const WholeRun piped = RunWhole("2", args, o.keys, o.waiting, -1);
      ExpectSameWholeRun(piped, plain);
    }
  }
}

TEST(BandPipelineTest, ReadFaultsAtEveryReadAreTheSame) {
  // BigPhoto is read in some ten blocks per pass; a failing read past the
  // last one fails nothing.
  const std::vector<std::string> option_sets[] = {{"-i0"}, {"-m1", "-i0"}, {"-m2", "-z2", "-i0"}};
  for (const std::vector<std::string>& options : option_sets) {
    for (int read = 0; read <= 24; ++read) {
      std::vector<std::string> args = options;
      args.push_back(BigPhoto());
      SCOPED_TRACE(testing::Message() << options[0] << ", read " << read << " fails");
      const WholeRun plain = RunWhole("1", args, "", false, read);
      const WholeRun piped = RunWhole("2", args, "", false, read);
      ExpectSameWholeRun(piped, plain);
    }
  }
}

}  // namespace
