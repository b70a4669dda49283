#!/usr/bin/env bash
# Builds the viewer twice, a release build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite in each.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build -DCMAKE_BUILD_TYPE=Release
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRUKA_SANITIZE=ON
)
