#!/usr/bin/env bash
# Builds the viewer twice, a release build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite in each; then the
# fuzz smoke (tools/fuzz_smoke.sh: every fuzz target replays its regression
# corpus and fuzzes on for MIRUKA_FUZZ_SECONDS, 60 by default, all targets at
# once). Each step prints a short summary; the full build and test logs are
# kept in the build folder and printed when something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --for test
jobs=$(nproc)
status=0

run_suite() {
  local dir=$1; shift
  mkdir -p "$dir"
  local build_log=$dir/build.log test_log=$dir/test.log
  echo "== $dir: building"
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs"; } >"$build_log" 2>&1; then
    cat "$build_log"
    echo "== $dir: the build failed (log: $build_log)"
    return 1
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$build_log" || true)
  [ "$warnings" -eq 0 ] || grep -A3 'warning:' "$build_log"
  echo "== $dir: built ($warnings compiler warnings); testing"
  if (cd "$dir" && ctest --output-on-failure -j "$jobs") >"$test_log" 2>&1; then
    # The closing lines of ctest: the count ("100% tests passed, 0 tests
    # failed out of N") and the time per label.
    sed -n '/tests passed, /,$p' "$test_log"
    grep -E '^\s*[0-9]+/[0-9]+ Test .*\*\*\*Skipped' "$test_log" | sed 's/^/  skipped: /' || true
  else
    cat "$test_log"
    echo "== $dir: tests failed (log: $test_log)"
    return 1
  fi
}

run_suite build -DCMAKE_BUILD_TYPE=Release -DMIRUKA_TESTS=ON || status=1
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRUKA_SANITIZE=ON -DMIRUKA_TESTS=ON
) || status=1
tools/fuzz_smoke.sh || status=1
exit $status
