/*
 * Keeps a list of deadlines under one mutex and serves it from a single detached thread. Watch
 * adds an entry and wakes that thread, Serve runs the actions that are due and sleeps until the
 * nearest remaining deadline, and Release removes the entry. RunDeadline ties one entry to a
 * scope, with an action that ends the process.
 */
#include "deadline_watch.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// Defined by a fuzz target only: its runs are not bounded here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
    __attribute__((weak));

struct DeadlineWatch::State {
  struct Entry {
    int id;
    Clock::time_point deadline;
    std::function<void()> action;
    bool passed;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> entries;
  int next_id = 0;
};

DeadlineWatch& DeadlineWatch::Get() {
  static DeadlineWatch* watch = new DeadlineWatch;  // lives as long as the process
  return *watch;
}

DeadlineWatch::DeadlineWatch() : state_(new State) {
  std::thread([this] { Serve(); }).detach();
}

int DeadlineWatch::Watch(Clock::time_point deadline, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  int id = state_->next_id++;
  state_->entries.push_back(State::Entry{id, deadline, std::move(action), false});
  // The new deadline may come before the one the thread is sleeping towards, so it has to scan
  // again.
  state_->changed.notify_one();
  return id;
}

bool DeadlineWatch::Release(int id) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<State::Entry>& entries = state_->entries;
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const State::Entry& e) { return e.id == id; });
  if (entry == entries.end()) return false;
  bool passed = entry->passed;
  entries.erase(entry);
  return passed;
}

// Actions run with the mutex held: Release waits for a running action to end, and an action must
// not call Watch or Release itself.
void DeadlineWatch::Serve() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (;;) {
    // The maximum stands for nothing pending. With deadlines at 5 s and 8 s and the time at 6 s,
    // the first action runs and next becomes 8 s.
    Clock::time_point next = Clock::time_point::max();
    for (State::Entry& entry : state_->entries) {
      if (entry.passed) continue;
      if (Clock::now() < entry.deadline) {
        next = std::min(next, entry.deadline);
        continue;
      }
      // The entry stays listed, so that later scans skip it and Release can report it.
      entry.passed = true;
      entry.action();
    }
    if (next == Clock::time_point::max()) {
      state_->changed.wait(lock);
    } else {
      state_->changed.wait_until(lock, next);
    }
  }
}

RunDeadline::RunDeadline(const std::string& what, std::chrono::milliseconds limit) {
  // The weak symbol's address is null unless a fuzz target is linked in; with one, id_ stays -1
  // and the destructor releases nothing.
  if (LLVMFuzzerTestOneInput != nullptr) return;
  id_ = DeadlineWatch::Get().Watch(DeadlineWatch::Clock::now() + limit, [what, limit] {
    std::fprintf(stderr, "%s did not end within %.1f s: the test process ends here\n",
                 what.c_str(), static_cast<double>(limit.count()) / 1000.0);
    std::fflush(stderr);
    // Skips static destructors and exit handlers, which the stuck run could still be using.
    std::_Exit(EXIT_FAILURE);
  });
}

RunDeadline::~RunDeadline() {
  if (id_ >= 0) DeadlineWatch::Get().Release(id_);
}
