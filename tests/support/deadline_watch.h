// Deadlines watched from a thread of their own: when one passes, its action
// runs on that thread, whatever the code that set it is doing then (a run
// that loops, a wait that never ends). The tests bound every process they
// start and every in-process run of the viewer with it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class DeadlineWatch {
 public:
  using Clock = std::chrono::steady_clock;

  static DeadlineWatch& Get();

  // Watches until Release: once `deadline` passes, `action` runs once, on
  // the watch's thread, no other action running meanwhile.
  int Watch(Clock::time_point deadline, std::function<void()> action);
  // Stops watching; true when the deadline had passed and the action ran.
  bool Release(int id);

 private:
  DeadlineWatch();
  void Serve();
  struct State;
  State* state_;
};

// The default bound on one in-process run: far beyond what any run of the
// tests takes in a sanitizer build on a busy machine.
constexpr std::chrono::milliseconds kInProcessRunDeadline(20000);

// A bound on an in-process run. A run that loops cannot be stopped apart
// from the test process: past its deadline the process says which run it
// was and ends with a failure, so that its test fails then, not at the
// suite's timeout. A fuzzer bounds its inputs itself (-timeout) and is left
// to do so.
class RunDeadline {
 public:
  explicit RunDeadline(const std::string& what,
                       std::chrono::milliseconds limit = kInProcessRunDeadline);
  ~RunDeadline();
  RunDeadline(const RunDeadline&) = delete;
  RunDeadline& operator=(const RunDeadline&) = delete;

 private:
  int id_ = -1;
};
