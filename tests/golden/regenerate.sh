#!/usr/bin/env bash
# Remakes the expected results in tests/golden/expected/ by running the given
# miruka binary on every case of cases.txt:
#
#   tests/golden/regenerate.sh path/to/miruka
#
# The expected files are the contract that golden_test.cpp holds the viewer
# to. Run this only when a change is meant to alter what the viewer prints,
# draws or writes, then review `git diff --stat tests/golden/expected` and the
# changed screens before committing them with the change. A change that is
# not meant to alter output must pass the golden test untouched instead.
#
# Per case: <name>.out (standard output bytes), <name>.exit (exit code),
# <name>.screen.png (the screen file, when the run left one) and <name>.rgb
# (the palette file beside the JPEG file after the run, when there is one).
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/miruka" >&2
  exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/expected
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$expected"
mkdir -p "$expected"

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

count=0
while IFS='|' read -r name fixture options keys environment palette _comment; do
  name=$(trim "$name")
  case $name in '' | '#'*) continue ;; esac
  fixture=$(trim "$fixture"); options=$(trim "$options"); keys=$(trim "$keys")
  environment=$(trim "$environment"); palette=$(trim "$palette")

  dir=$work/$name
  mkdir -p "$dir"
  cp "$here/fixtures/$fixture" "$dir/"
  stem=${fixture%.*}
  [ "$palette" = - ] || cp "$here/fixtures/$palette" "$dir/$stem.rgb"

  case $keys in
    ESC) input=$'\033' ;;
    none) input= ;;
    *) input=$keys ;;
  esac
  args=()
  [ "$options" = - ] || read -r -a args <<<"$options"
  vars=(MIRUKA_DISPLAY=none MIRUKA_CONSOLE=sjis "MIRUKA_SCREEN=$dir/screen.png"
        MIRUKA_SCREEN_SIZE=1120x750)
  if [ "$environment" != - ]; then
    read -r -a extra <<<"$environment"
    vars+=("${extra[@]}")
  fi

  set +e
  (cd "$dir" && printf '%s' "$input" | env "${vars[@]}" "$binary" "${args[@]}" "$fixture" \
    >"$expected/$name.out")
  code=$?
  set -e
  echo "$code" >"$expected/$name.exit"
  [ ! -f "$dir/screen.png" ] || cp "$dir/screen.png" "$expected/$name.screen.png"
  [ ! -f "$dir/$stem.rgb" ] || cp "$dir/$stem.rgb" "$expected/$name.rgb"
  printf '%-22s exit %d\n' "$name" "$code"
  count=$((count + 1))
done <"$here/cases.txt"
echo "$count cases written to $expected"
