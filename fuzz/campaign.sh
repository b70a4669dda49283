#!/usr/bin/env bash
# A fuzz campaign: builds the libFuzzer targets (clang, ASan + UBSan) and a
# coverage build, makes the seeds, fuzzes every target with its own workers
# for a time, merges each corpus, and prints the executions, the executions
# per second and the line coverage of src/ per folder.
#
#   fuzz/campaign.sh [--workers N] [--seconds S] [--time TARGET=S ...] [--targets "viewer ..."] [--out DIR]
#                    [--build DIR] [--coverage-build DIR] [--jobs N] [--together [--workers-of TARGET=N ...]]
#   fuzz/campaign.sh --coverage-only [--targets "..."] [--out DIR] [--coverage-build DIR] [--jobs N]
#
# --seconds S is the viewer target's time; the others take a share of it
# (the differential target half, the window's and the command line's a
# tenth, the terminal replies a fiftieth, the console and the conversion,
# which run 20 to 50 times faster than the viewer, a two-hundredth, the rest
# a twentieth; 10 s at the least), so that most executions go to the whole
# viewer. --time gives one target a time of its own. The builds go to DIR/build and DIR/build-coverage unless
# --build and --coverage-build name others (an existing build of the same
# options is brought up to date), built with --jobs jobs (all cores).
#
# The targets run one after the other, each with all the workers; with
# --together they all run at once, each with the workers --workers-of gives
# it (1 unless given), so that a long campaign's fast targets run beside the
# viewer rather than after it.
#
# Findings (crashes, timeouts, leaks, property violations) are left in
# DIR/findings/<target>/; the merged corpora in DIR/merged/<target>/. A new
# regression input is one of those, copied into fuzz/regression/<target>/.
#
# --coverage-only fuzzes nothing: it brings the coverage build up to date,
# makes the seeds and measures the line coverage of each target's seeds and
# regression inputs (and of DIR/merged/<target>/ when an earlier campaign
# left one there).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

workers=$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))
seconds=600
targets=""
out=/tmp/miruka-campaign
fuzz_build=""
coverage_build=""
jobs=$(nproc)
coverage_only=false
declare -A target_seconds=()
declare -A target_workers=()
together=false
while [ $# -gt 0 ]; do
  case $1 in
    --workers) workers=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    --time) target_seconds[${2%%=*}]=${2#*=}; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --build) fuzz_build=$(realpath -m "$2"); shift 2 ;;
    --coverage-build) coverage_build=$(realpath -m "$2"); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --together) together=true; shift ;;
    --workers-of) target_workers[${2%%=*}]=${2#*=}; shift 2 ;;
    --coverage-only) coverage_only=true; shift ;;
    *) echo "usage: $0 [--workers N] [--seconds S] [--time TARGET=S] [--targets \"...\"] [--out DIR]" \
            "[--build DIR] [--coverage-build DIR] [--jobs N] [--together [--workers-of TARGET=N]]" \
            "[--coverage-only]" >&2; exit 2 ;;
  esac
done
if [ -z "$targets" ]; then
  targets=$(ls fuzz/*_fuzzer.cpp | sed 's#fuzz/##; s#_fuzzer.cpp##' | tr '\n' ' ')
fi

build() {  # dir, extra cmake options
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMIRUKA_FUZZ=ON -DMIRUKA_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}
fuzz_build=${fuzz_build:-$out/build}
coverage_build=${coverage_build:-$out/build-coverage}
if $coverage_only; then
  echo "Building the coverage build ..."
else
  echo "Building the fuzz targets (ASan + UBSan) and the coverage build ..."
  build "$fuzz_build" -DMIRUKA_SANITIZE=ON
fi
build "$coverage_build" -DMIRUKA_FUZZ_COVERAGE=ON

echo "Making the seeds ..."
python3 fuzz/make_seeds.py --out "$out/seeds" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Fuzzes one target; its summary line and its executions go to
# $out/summary/<target>.
fuzz_target() {
  local target=$1 workers=$2
  local binary=$fuzz_build/${target}_fuzzer
  local corpus=$out/corpus/$target
  local findings=$out/findings/$target
  mkdir -p "$corpus" "$findings"
  # Some viewer inputs run as an unprivileged user (a permission refused):
  # a finding met then must still be written.
  chmod 1777 "$findings"
  mkdir -p "$out/seeds/$target"
  local seeds=("$out/seeds/$target")
  [ -d "fuzz/regression/$target" ] && seeds+=("$root/fuzz/regression/$target")
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  [ "$target" = viewer ] || [ "$target" = differential ] && dict=(-dict="$root/fuzz/jpeg.dict")
  local share
  case $target in
    viewer) share=1 ;;
    differential) share=2 ;;
    window_events | command_line) share=10 ;;
    terminal_reply) share=50 ;;
    console | conversion) share=200 ;;
    *) share=20 ;;
  esac
  local time_of_target=${target_seconds[$target]:-$(( seconds / share > 10 ? seconds / share : 10 ))}
  echo "Fuzzing $target: $workers workers, $time_of_target s ..."
  local log=$out/$target.log
  # A differential input is four viewer runs: a slow one is no hang.
  local input_timeout=5
  [ "$target" = differential ] && input_timeout=20
  (cd "$findings" && "$binary" -fork="$workers" -max_total_time="$time_of_target" -timeout="$input_timeout" \
       -rss_limit_mb=2048 -close_fd_mask=3 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
       "${dict[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1) || true
  local last execs seconds_run rate faults
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  # The fork run's own exec/s is its last job's; the rate here is the whole
  # run's: executions over the seconds it fuzzed.
  seconds_run=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
  [ -n "$seconds_run" ] && [ "$seconds_run" -gt 0 ] 2>/dev/null || seconds_run=$time_of_target
  rate=$(( ${execs:-0} / seconds_run ))
  faults=$(sed -E 's/.*oom\/timeout\/crash: ([0-9\/]+).*/\1/' <<<"$last")
  mkdir -p "$out/merged/$target"
  # The seeds and the regression inputs count too: a fork run copies only
  # the inputs it found into the corpus.
  "$binary" -merge=1 -close_fd_mask=3 "$out/merged/$target" "$corpus" "${seeds[@]}" >/dev/null 2>&1 || true
  printf '%-14s %12s executions %8s exec/s (%s per worker)  oom/timeout/crash %-9s merged %s inputs\n' \
         "$target" "${execs:-0}" "${rate:-0}" "$(( ${rate:-0} / workers ))" "${faults:-?}" \
         "$(ls "$out/merged/$target" | wc -l)" >"$out/summary/$target"
  echo "${execs:-0}" >"$out/summary/$target.execs"
}

rm -rf "$out/summary"; mkdir -p "$out/summary"
for target in $targets; do
  if $coverage_only; then
    break
  elif $together; then
    fuzz_target "$target" "${target_workers[$target]:-1}" &
  else
    fuzz_target "$target" "$workers"
  fi
done
wait
summary=()
total_execs=0
for target in $targets; do
  $coverage_only && break
  summary+=("$(cat "$out/summary/$target")")
  total_execs=$(( total_execs + $(cat "$out/summary/$target.execs") ))
done

profiles=$out/profiles
rm -rf "$profiles"; mkdir -p "$profiles"
objects=()
for target in $targets; do
  binary=$coverage_build/${target}_fuzzer
  objects+=(-object "$binary")
  # A campaign's merged corpus holds its seeds and regression inputs too.
  corpora=()
  [ -d "$out/merged/$target" ] && corpora+=("$out/merged/$target")
  if $coverage_only; then
    mkdir -p "$out/seeds/$target"
    corpora+=("$out/seeds/$target")
    [ -d "fuzz/regression/$target" ] && corpora+=("$root/fuzz/regression/$target")
  fi
  [ ${#corpora[@]} -gt 0 ] || continue
  echo "Coverage of $target: ${corpora[*]} ..."
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$binary" -runs=0 -close_fd_mask=3 \
    "${corpora[@]}" >/dev/null 2>&1 || true
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/all.profdata" >"$out/coverage.txt"
echo
if ! $coverage_only; then
  for line in "${summary[@]}"; do echo "$line"; done
  echo "all targets: $total_execs executions"
  echo
fi
echo "Line coverage of src/ by folder (lines covered / lines):"
# Headers are compiled through each module's include root
# (build/include/<module>/<module>/...): those count for src/<module>/ too.
awk '
  $1 ~ /\.(cpp|h)$/ {
    file = $1
    if (match(file, /(^|\/)src\/(common|platform|stream|decode|palette|display|driver)\//)) {
      file = substr(file, RSTART + (substr(file, RSTART, 1) == "/" ? 1 : 0) + 4)
    } else if (match(file, /(^|\/)include\/[a-z]+\//)) {
      file = substr(file, RSTART + RLENGTH)
    } else {
      next
    }
    n = split(file, part, "/"); folder = (n > 1) ? part[1] : "."
    if (folder == "platform" && n > 2) folder = "platform/" part[2]
    lines[folder] += $8; missed[folder] += $9
    if (folder != "platform/present") { all += $8; all_missed += $9 }
  }
  END {
    for (f in lines) printf "  %-20s %6d / %6d  %5.1f %%\n", f, lines[f] - missed[f], lines[f], 100 * (lines[f] - missed[f]) / lines[f]
    printf "  %-20s %6d / %6d  %5.1f %%\n", "~ all but present", all - all_missed, all, 100 * (all - all_missed) / all
  }' "$out/coverage.txt" | sort
echo "Full report: $out/coverage.txt; findings: $out/findings/"
