#include "driver/band_pipeline.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "driver/band_loop.h"
#include "platform/os/diagnostic.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"

namespace {

// What the decoder thread hands over with a band.
struct BandOutcome {
  Status fault;                    // the input fault that ended the band
  std::vector<std::string> notes;  // held while the band was decoded
  std::exception_ptr exception;    // thrown while the band was decoded
};

// Between the two threads. Each side publishes a count with release order
// after the work it stands for; the other side reads it with acquire order
// before touching that band's set or outcome.
struct Handoff {
  std::atomic<int32_t> decoded{0};   // bands whose outcome is ready (the last may have ended on a fault)
  // Bands whose keyboard poll let the loop go on. Band b may be decoded once
  // this count reaches b: band b - 1 is then taken, and band b - 2, whose
  // set band b takes, is rendered.
  std::atomic<int32_t> polled{0};
  std::atomic<bool> stop{false};
  BandOutcome outcomes[2];
};

// How a side waits for the other: the other is usually a fraction of a
// band's work away, and waking a thread that sleeps can cost a good part of
// a band's time (measured: 100 to 250 microseconds against bands of 100 to
// 500). So it first spins, then, for up to kYieldTime, gives the processor
// to anything else that wants it between looks (on a busy machine the other
// thread may be one of those), and only then sleeps.
constexpr auto kSpinTime = std::chrono::microseconds(20);
constexpr auto kYieldTime = std::chrono::milliseconds(2);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `count` reaches `value`.
void AwaitCount(const std::atomic<int32_t>& count, int32_t value) {
  if (count.load(std::memory_order_acquire) >= value) return;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 1;; ++round) {
    if (count.load(std::memory_order_acquire) >= value) return;
    CpuRelax();
    if (round % 64 == 0 && std::chrono::steady_clock::now() - start >= kSpinTime) break;
  }
  while (std::chrono::steady_clock::now() - start < kYieldTime) {
    if (count.load(std::memory_order_acquire) >= value) return;
    sched_yield();
  }
  for (int32_t seen = count.load(std::memory_order_acquire); seen < value;
       seen = count.load(std::memory_order_acquire)) {
    count.wait(seen, std::memory_order_acquire);
  }
}

void PublishCount(std::atomic<int32_t>& count, int32_t value) {
  count.store(value, std::memory_order_release);
  count.notify_all();
}

int32_t BandCount(const McuLayout& layout) {
  if (layout.height <= 0 || layout.rows <= 0) return 0;
  return static_cast<int32_t>((int64_t{layout.height} + layout.rows - 1) / layout.rows);
}

void DecodeAhead(Handoff& handoff, const McuLayout& layout, int32_t band_count,
                 BandBuffers* const sets[2], const BandDecode& decode) {
  for (int32_t band = 0; band < band_count; ++band) {
    AwaitCount(handoff.polled, band);
    if (handoff.stop.load(std::memory_order_acquire)) return;
    // The driver took this slot's last outcome before it polled for the
    // band after it.
    BandOutcome& outcome = handoff.outcomes[band % 2];
    outcome = BandOutcome{};
    HoldPlatformProblems(&outcome.notes);
    try {
      outcome.fault = decode(band * layout.rows, *sets[band % 2], handoff.stop);
    } catch (...) {
      outcome.exception = std::current_exception();
    }
    HoldPlatformProblems(nullptr);
    const bool ends = outcome.fault || outcome.exception || band + 1 == band_count;
    PublishCount(handoff.decoded, band + 1);
    if (ends) return;
  }
}

// The decoder thread, started with every signal blocked (a thread inherits
// its creator's mask), so that SIGINT and the terminal's stop signals are
// delivered to the driver's thread as before.
class DecoderThread {
 public:
  DecoderThread(Handoff& handoff) : handoff_(handoff) {}
  DecoderThread(const DecoderThread&) = delete;
  DecoderThread& operator=(const DecoderThread&) = delete;

  bool Start(const McuLayout& layout, int32_t band_count, BandBuffers* const sets[2],
             const BandDecode& decode) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this, &layout, band_count, sets, &decode] {
        DecodeAhead(handoff_, layout, band_count, sets, decode);
      });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread_.joinable();
  }

  // On every way out of the loop: a band decoded ahead is dropped.
  ~DecoderThread() {
    if (!thread_.joinable()) return;
    handoff_.stop.store(true, std::memory_order_release);
    PublishCount(handoff_.polled, INT32_MAX);  // wakes a decoder thread that waits
    thread_.join();
  }

 private:
  Handoff& handoff_;
  std::thread thread_;
};

BandOutcome TakeOutcome(Handoff& handoff, int32_t band) {
  AwaitCount(handoff.decoded, band + 1);
  return std::move(handoff.outcomes[band % 2]);
}

}  // namespace

BandThreads BandThreadsInForce() {
  const char* requested = std::getenv("MIRUKA_THREADS");
  if (requested == nullptr || std::strcmp(requested, "2") != 0) return BandThreads::kOne;
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) return BandThreads::kOne;
  return CPU_COUNT(&usable) >= 2 ? BandThreads::kTwo : BandThreads::kOne;
}

PipelineEnd RunBandPipeline(const McuLayout& layout, BandBuffers& first, BandBuffers& second,
                            const BandDecode& decode, const BandRender& render) {
  const int32_t band_count = BandCount(layout);
  BandBuffers* const sets[2] = {&first, &second};
  Handoff handoff;
  DecoderThread decoder(handoff);
  if (!decoder.Start(layout, band_count, sets, decode)) return PipelineEnd{false, std::nullopt};
  for (int32_t band = 0; band < band_count; ++band) {
    KeyWaiting();  // where MS-DOS acts on a pending Ctrl-C; the answer is not needed
    if (TakeBreakRequest()) return PipelineEnd{true, BreakEnd()};
    PublishCount(handoff.polled, band + 1);
    BandOutcome outcome = TakeOutcome(handoff, band);
    for (const std::string& note : outcome.notes) ReportPlatformProblem(note);
    if (outcome.exception) std::rethrow_exception(outcome.exception);
    if (outcome.fault) return PipelineEnd{true, outcome.fault};
    if (Status fault = render(*sets[band % 2], band * layout.rows)) {
      return PipelineEnd{true, fault};
    }
  }
  return PipelineEnd{true, std::nullopt};
}
