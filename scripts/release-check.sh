#!/usr/bin/env bash
# make release-check: checks release/ as an integrator would receive it, from the unpacked files
# only: the checksums, the documents (links, named files, shell examples), the Linux library's
# dependencies, then the smoke (DeviceTest, payment,
# refund, emergency cancel) with the Linux build natively, the x64 DLL under wine, and the Linux
# library and host inside a Debian 11 and a Debian 13 root (debootstrap, kept under
# /var/cache/tavenor-release-roots and reused). Traffic stays on loopback. Not part of make test.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
version=$(sed -n 's/^project(Tavenor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
roots="${TAVENOR_TEST_ROOTS:-/var/cache/tavenor-release-roots}"

echo "== checksums: each archive by its own .sha256, with nothing else beside it"
for archive in "tavenor-$version.zip" "tavenor-$version-symbols.zip"; do
  alone=$(mktemp -d /tmp/tavenor-sum.XXXXXX)
  cp "release/$archive" "release/$archive.sha256" "$alone/"
  (cd "$alone" && sha256sum -c "$archive.sha256")
  rm -rf "$alone"
done
work=$(mktemp -d /tmp/tavenor-release-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
unpacked="$work/unpacked"
mkdir "$unpacked"
unzip -q "release/tavenor-$version.zip" -d "$unpacked"
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS && echo "archive: $(wc -l <SHA256SUMS) files match SHA256SUMS")
linux="$unpacked/linux-x86_64"

echo "== docs: every link and named file inside the unpacked archive, every shell example run from it"
python3 scripts/check_archive_docs.py "$unpacked"
# The emulator is this machine's program; the smoke runs it from the unpacked files.
emulator="$linux/tavenor-emulator"

echo "== libtavenor.so: exports, needed libraries, symbol versions"
so="$linux/libtavenor.so"
bash scripts/check-so.sh "$so" 2.31
newest=$(objdump -T "$linux/tavenor-host" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
echo "tavenor-host: newest glibc symbol version $newest"
[ "$(printf '%s\n2.31\n' "$newest" | sort -V | tail -1)" = 2.31 ] || { echo "tavenor-host needs a glibc newer than 2.31"; exit 1; }

echo "== Linux (this machine)"
python3 scripts/release_smoke.py --label linux --emulator "$emulator" --addin "$so" --host "$linux/tavenor-host"

echo "== Windows x64 under wine"
prefix="$top/build/windows-x64/wineprefix"
[ -f "$prefix/system.reg" ] || prefix="$work/wineprefix"
WINEPREFIX="$prefix" TAVENOR_WINE_BUILD="$work" python3 scripts/release_smoke.py --label windows-x64 --windows \
  --emulator "$emulator" --addin "$unpacked/windows-x86_64/tavenor.dll" \
  --run "$top/scripts/wine-run.sh" --host "$unpacked/windows-x86_64/tavenor-host.exe"

# A Debian root with only what the add-in needs (libcurl and its OpenSSL), made once.
make_root() {
  local suite="$1" dir="$roots/$1" curl="$2"
  if [ ! -e "$dir/usr/lib/x86_64-linux-gnu/libcurl.so.4" ]; then
    command -v debootstrap >/dev/null || { echo "debootstrap is missing (scripts/install-deps.sh release)"; exit 1; }
    echo "making the $suite root in $dir"
    mkdir -p "$roots"
    debootstrap --variant=minbase --include="$curl" "$suite" "$dir" http://deb.debian.org/debian >"$dir.log" 2>&1 ||
      { tail -20 "$dir.log"; exit 1; }
  fi
}
for pair in bullseye:libcurl4 trixie:libcurl4t64; do
  suite=${pair%%:*}
  make_root "$suite" "${pair#*:}"
  dir="$roots/$suite"
  echo "== Debian $(cat "$dir/etc/debian_version") root ($suite): $(ls "$dir"/usr/lib/x86_64-linux-gnu | grep -o '^libcrypto.so.[0-9.]*' | tr '\n' ' ')"
  inside=/opt/tavenor-release-check
  rm -rf "$dir$inside"; mkdir -p "$dir$inside/data"
  cp "$so" "$linux/tavenor-host" "$dir$inside/"
  python3 scripts/release_smoke.py --label "$suite" --emulator "$emulator" --run chroot --run "$dir" \
    --addin "$inside/libtavenor.so" --host "$inside/tavenor-host" --data "$inside/data" --data-here "$dir$inside/data"
  rm -rf "$dir$inside"
done
echo "release-check: all passed"
