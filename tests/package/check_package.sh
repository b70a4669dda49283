#!/usr/bin/env bash
# Builds the Debian package of a build folder with CPack and checks it
# without installing it: its files and fields (dpkg-deb), the viewer
# unpacked from it (dpkg -x) answering --version, its desktop entry
# (desktop-file-validate) and bash completion; and the uninstall script on a
# manifest of its own.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_contains() {  # what, text, expected part
  [[ $2 == *"$3"* ]] || fail "$1: no \"$3\" in: $2"
}

for tool in cpack dpkg-deb dpkg desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh --for test)"; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/miruka-package.XXXXXX")
# cpack rewrites the build's install_manifest.txt, which the uninstall
# target reads: the one of an earlier cmake --install is put back.
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$scratch/manifest.kept"
restore_manifest() {
  if [ -e "$scratch/manifest.kept" ]; then
    cp -p "$scratch/manifest.kept" "$manifest"
  else
    rm -f "$manifest"
  fi
}
trap 'restore_manifest; rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; echo "FAIL: cpack"; exit 1; }
shopt -s nullglob
debs=("$scratch"/out/miruka_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] || { ls "$scratch/out"; echo "FAIL: no one miruka_${version}_*.deb"; exit 1; }
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/miruka ./usr/share/man/man1/miruka.1 ./usr/share/applications/miruka.desktop \
            ./usr/share/bash-completion/completions/miruka ./usr/share/doc/miruka/README.md \
            ./usr/share/doc/miruka/LICENSE; do
  grep -qE " $path\$" <<<"$contents" || fail "the package has no $path"
done

[ "$(dpkg-deb -f "$deb" Package)" = miruka ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libjpeg62-turbo libturbojpeg0 libpng16-16; do
  expect_contains Depends "$depends" "$library"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
expect_contains Recommends "$recommends" libsdl2-2.0-0
expect_contains Recommends "$recommends" libchafa0
[[ $depends != *sdl* && $depends != *chafa* ]] || fail "Depends names a library loaded only when used: $depends"

dpkg -x "$deb" "$scratch/root"
got=$("$scratch/root/usr/bin/miruka" --version | tail -n 1)
[ "$got" = "miruka $version" ] || fail "--version of the unpacked viewer: $got"

entry=$scratch/root/usr/share/applications/miruka.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'MimeType=image/jpeg;' "$entry" || fail "the entry's MimeType"
grep -qx 'Exec=miruka %F' "$entry" || fail "the entry's Exec"

completion=$scratch/root/usr/share/bash-completion/completions/miruka
mkdir -p "$scratch/pictures/folder"
touch "$scratch/pictures/a.jpg" "$scratch/pictures/B.JPEG" "$scratch/pictures/c.png"
complete_line() {  # the words offered for the last word of the line
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _miruka
           printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$@"
}
[ "$(complete_line miruka -m)" = "-m0 -m1 -m2 -m3 -m4 -m8 " ] || fail "completion of -m: $(complete_line miruka -m)"
[ "$(complete_line miruka --v)" = "--version " ] || fail "completion of --v: $(complete_line miruka --v)"
got=$(cd "$scratch/pictures" && complete_line miruka -i0 "")
[ "$got" = "B.JPEG a.jpg folder " ] || fail "completion of file names: $got"

# The uninstall script removes what a manifest lists and the viewer's own
# folder once it is empty, and nothing else.
mkdir -p "$scratch/prefix/bin" "$scratch/prefix/share/doc/miruka"
touch "$scratch/prefix/bin/miruka" "$scratch/prefix/bin/other" "$scratch/prefix/share/doc/miruka/LICENSE"
printf '%s\n' "$scratch/prefix/bin/miruka" "$scratch/prefix/share/doc/miruka/LICENSE" \
  "$scratch/prefix/bin/gone" >"$scratch/install_manifest.txt"
cmake -DMANIFEST="$scratch/install_manifest.txt" -P "$source/dist/uninstall.cmake" >/dev/null ||
  fail "the uninstall script"
[ ! -e "$scratch/prefix/bin/miruka" ] || fail "uninstall left bin/miruka"
[ ! -e "$scratch/prefix/share/doc/miruka" ] || fail "uninstall left share/doc/miruka"
[ -e "$scratch/prefix/bin/other" ] || fail "uninstall removed a file it did not install"
cmake -DMANIFEST="$scratch/none.txt" -P "$source/dist/uninstall.cmake" >/dev/null 2>&1 &&
  fail "uninstall without a manifest succeeded"

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): contents, fields, --version, desktop entry, completion and uninstall checked"
