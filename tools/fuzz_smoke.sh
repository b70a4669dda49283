#!/usr/bin/env bash
# The fuzz smoke of the test run: builds the libFuzzer targets (clang, ASan +
# UBSan), then every target, all at once, replays its regression corpus
# (fuzz/regression/<target>/) and fuzzes on from it for a bounded time. Any
# finding (a crash, a leak, a timeout, a sanitizer report, a broken property)
# fails the smoke; its input and log are left in the build folder.
#
#   tools/fuzz_smoke.sh [--seconds S] [--dir DIR]
#
# S (default 60, or MIRUKA_FUZZ_SECONDS) is each target's fuzzing time after
# its replay.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${MIRUKA_FUZZ_SECONDS:-60}
dir=build-fuzz
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds S] [--dir DIR]" >&2; exit 2 ;;
  esac
done
dir=$(realpath -m "$dir")

mkdir -p "$dir"
echo "== $dir: building the fuzz targets"
if ! { cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DMIRUKA_FUZZ=ON -DMIRUKA_SANITIZE=ON -DMIRUKA_TESTS=OFF &&
       cmake --build "$dir" -j "$(nproc)"; } >"$dir/build.log" 2>&1; then
  cat "$dir/build.log"
  echo "== $dir: the fuzz build failed"
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mapfile -t targets < <(ls fuzz/*_fuzzer.cpp | sed 's#fuzz/##; s#_fuzzer.cpp##')
smoke=$dir/smoke
rm -rf "$smoke"
pids=()
for target in "${targets[@]}"; do
  work=$smoke/$target
  mkdir -p "$work/corpus"
  # Some viewer inputs run as an unprivileged user (a permission refused):
  # a finding met then must still be written.
  chmod 1777 "$work"
  mkdir -p "$work/seeds"
  cp -r "$root/fuzz/regression/$target/." "$work/seeds/" 2>/dev/null || true
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  [ "$target" = viewer ] || [ "$target" = differential ] && dict=(-dict="$root/fuzz/jpeg.dict")
  # The regression corpus alone first (a failing input is named as such),
  # then the fuzzing from it: the fuzzer runs the corpus again before it
  # mutates, so its time is the replay's and S seconds more.
  (
    cd "$work"
    start=$SECONDS
    "$dir/${target}_fuzzer" -runs=0 -timeout=30 -rss_limit_mb=2560 "$work/seeds" >replay.log 2>&1 ||
      { echo replay >failed; exit 1; }
    replay_seconds=$((SECONDS - start))
    echo "$replay_seconds" >replay.seconds
    "$dir/${target}_fuzzer" -max_total_time=$((seconds + replay_seconds)) -timeout=30 -rss_limit_mb=2560 \
        -print_final_stats=1 "${dict[@]}" "$work/corpus" "$work/seeds" >fuzz.log 2>&1 ||
      { echo fuzzing >failed; exit 1; }
  ) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  work=$smoke/$target
  if ! wait "${pids[$i]}"; then
    stage=$(cat "$work/failed" 2>/dev/null || echo fuzzing)
    log=$work/fuzz.log
    [ "$stage" = replay ] && log=$work/replay.log
    tail -n 60 "$log" || true
    echo "== fuzz smoke: $target failed ($stage; log: $log; inputs: $work)"
    status=1
    continue
  fi
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$work/fuzz.log")
  printf '  %-15s %4d regression inputs replayed in %3d s, then %8s executions in %d s\n' \
         "$target" "$(ls "$work/seeds" | wc -l)" "$(cat "$work/replay.seconds")" "${runs:-?}" \
         "$((seconds + $(cat "$work/replay.seconds")))"
done
[ "$status" -eq 0 ] && echo "== fuzz smoke: no finding"
exit $status
