#!/usr/bin/env bash
# Shows that the release's binaries are a function of the sources alone: builds the shipped
# programs a second time, from a copy of the sources at another path in fresh build folders (the
# Windows builds and the emulator here, the Linux add-in and host in the Debian 11 root as
# make release does), strips them the same way, and compares them byte for byte with the unpacked
# archive's; a signed archive's Windows binaries must equal them with the Authenticode signature
# set aside (scripts/pe_signature.py). Their debug files are compared with the symbols archive's.
# Prints each file's size and SHA-256.
#   release-repro.sh UNPACKED UNPACKED_SYMBOLS
# Also fails when a shipped binary holds the path of a source or build folder. Takes a few minutes
# (the shipped targets only, -j2); the copies are removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
unpacked="$1"
symbols="$2"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CHANGELOG.md)}"
root="${TAVENOR_BUILD_ROOT:-/var/cache/tavenor-release-roots/bullseye-build}"
export TAVENOR_BUILD_ROOT="$root"
work=$(mktemp -d /tmp/tavenor-repro.XXXXXX)
again="$root/src/tavenor-repro"
trap 'rm -rf "$work" "$again"' EXIT
out="$work/out"

copy_sources() {  # the tree as release.sh copies it
  mkdir -p "$1"
  tar --exclude=./build --exclude=./dist --exclude=./release --exclude=./.git --exclude=node_modules -cf - . |
    tar -C "$1" -xf -
}

echo "second build: sources copied to $work/src and $again"
copy_sources "$work/src"
for build in windows-x64:addin windows-x86:addin linux:emulator; do
  preset=${build%%:*} component=${build#*:}
  targets=(tavenor tavenor-host)
  [ "$component" = emulator ] && targets=(tavenor-emulator)
  (cd "$work/src" && cmake --preset "$preset" >/dev/null &&
    cmake --build "build/$preset" -j2 --target "${targets[@]}" >"$work/build-$preset.log" 2>&1 ||
    { tail -30 "$work/build-$preset.log"; exit 1; })
  cmake --install "$work/src/build/$preset" --component "$component" --prefix "$out" >/dev/null
  cmake --install "$work/src/build/$preset" --component "$component-symbols" --prefix "$out" >/dev/null
  echo "  $preset: built"
done
bash scripts/debian11-root.sh prepare
rm -rf "$again"
copy_sources "$again"
(cd "$again" && cmake --preset linux-portable >/dev/null &&
  cmake --build --preset linux-portable >"$work/build-linux-portable.log" 2>&1 ||
  { tail -30 "$work/build-linux-portable.log"; exit 1; })
for component in addin addin-symbols; do
  cmake --install "$again/build/linux-portable" --component "$component" --prefix "$out" >/dev/null
done
echo "  linux-portable (Debian 11 root): built"

echo "shipped binaries, archive against second build (size, SHA-256):"
different=0
signed=0
compare() {  # relative path, the archive's file, the second build's file
  local hash again_hash
  hash=$(sha256sum <"$2" | cut -c1-64)
  again_hash=$(sha256sum <"$3" | cut -c1-64)
  if [ "$hash" = "$again_hash" ] && cmp -s "$2" "$3"; then
    printf '  %-36s %9d  %s  same\n' "$1" "$(stat -c %s "$2")" "$hash"
  elif [[ "$1" == *.dll || "$1" == *.exe ]] && python3 scripts/pe_signature.py "$2" "$3" >/dev/null 2>&1; then
    # A signed release: the second build is the archive's file with its signature set aside.
    printf '  %-36s %9d  %s  same, but for the archive'"'"'s signature\n' "$1" "$(stat -c %s "$3")" "$again_hash"
    signed=$((signed + 1))
  else
    printf '  %-36s %9d  %s\n  %-36s %9d  %s  DIFFERENT\n' "$1" "$(stat -c %s "$2")" "$hash" \
      "  second build" "$(stat -c %s "$3")" "$again_hash"
    different=$((different + 1))
  fi
}
count=0
while read -r file; do
  compare "$file" "$unpacked/$file" "$out/$file"
  count=$((count + 1))
done < <(cd "$unpacked" && find windows-x86_64 windows-x86 linux-x86_64 -type f | LC_ALL=C sort)
while read -r file; do
  compare "$file" "$symbols/$file" "$out/$file"
  count=$((count + 1))
done < <(cd "$symbols" && find . -type f -name '*.debug' | sed 's|^\./||' | LC_ALL=C sort)

# No folder of either build may be written into a shipped binary (the debug files may name the
# sources, but only under the fixed names the compiler is given).
leaks=0
for file in "$unpacked"/windows-x86_64/* "$unpacked"/windows-x86/* "$unpacked"/linux-x86_64/*; do
  for path in "$top" "$root/src/tavenor"; do
    if grep -qaF "$path" "$file"; then
      echo "  ${file#"$unpacked"/} holds the build path $path"
      leaks=$((leaks + 1))
    fi
  done
done
if [ "$different" -ne 0 ] || [ "$leaks" -ne 0 ]; then
  echo "release-repro: $different of $count files differ, $leaks build paths in shipped binaries"
  exit 1
fi
echo "release-repro: $count of $count files the same ($signed of them once the archive's signature is set aside)," \
  "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, no build path in the shipped binaries"
