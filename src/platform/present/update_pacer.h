// How often a presenter may update what it shows: never sooner than a
// minimum interval after the start of the last update, and never before
// three times the last update's own cost has passed after its end, so that
// showing the picture takes at most a quarter of the time the run spends
// drawing it, however slow the display is.
#pragma once

#include <chrono>

class UpdatePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UpdatePacer(Clock::duration minimum_interval) : minimum_interval_(minimum_interval) {}

  bool Due(Clock::time_point now) const { return now >= next_due_; }

  // No update before `when`.
  void HoldUntil(Clock::time_point when) { next_due_ = when; }

  // One update took from `start` to `end`.
  void Updated(Clock::time_point start, Clock::time_point end) {
    Clock::time_point by_interval = start + minimum_interval_;
    Clock::time_point by_cost = end + kCostMultiple * (end - start);
    next_due_ = by_interval > by_cost ? by_interval : by_cost;
  }

 private:
  static constexpr int kCostMultiple = 3;

  Clock::duration minimum_interval_;
  Clock::time_point next_due_{};
};
