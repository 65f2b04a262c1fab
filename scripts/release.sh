#!/usr/bin/env bash
# make release: packs the builds of every target into release/ with CPack:
#   tavenor-<version>.zip          windows-x86_64/, windows-x86/, linux-x86_64/ (stripped), docs,
#                                  SIGNATURE.txt, SHA256SUMS
#   tavenor-<version>-symbols.zip  the debug information split off those binaries
#   <archive>.sha256               the checksum of each archive, beside it
# The Windows builds and the Linux emulator come from their presets (built by make before this);
# the Linux add-in and host are built here in the Debian 11 root (linux-portable preset), from a
# copy of the sources inside that root.
# The Windows binaries are signed with Authenticode when TAVENOR_SIGN_PFX names a certificate
# (scripts/sign-windows.sh, run by CPack before SHA256SUMS and the zip); otherwise the release is
# unsigned and says so. Two releases of one commit hold the same binaries (release-check shows it).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
version=$(sed -n 's/^project(Tavenor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# A release says what it changed: the changelog must have a section for this version.
grep -q "^## $version\b" CHANGELOG.md || { echo "release: CHANGELOG.md has no section '## $version'" >&2; exit 1; }
# Dates written into the release (the archive's entries) are the last commit's, as in the builds.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CHANGELOG.md)}"
root="${TAVENOR_BUILD_ROOT:-/var/cache/tavenor-release-roots/bullseye-build}"
export TAVENOR_BUILD_ROOT="$root"

bash scripts/debian11-root.sh prepare
copy="$root/src/tavenor"
mkdir -p "$copy"
# Everything but the previous build goes, so that a file removed here is gone there too; tar keeps
# the files' times, so the build redoes only what changed.
find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
tar --exclude=./build --exclude=./dist --exclude=./release --exclude=./.git --exclude=node_modules -cf - . |
  tar -C "$copy" -xf -
(cd "$copy" && cmake --preset linux-portable >/dev/null && cmake --build --preset linux-portable)

rm -rf release
mkdir -p release
portable="$copy/build/linux-portable"
packs() {  # CPACK_INSTALL_CMAKE_PROJECTS: build folder;project;component;/ for each part
  local IFS=';'; echo "$*"
}
cpack_release() {  # file name, then the parts
  local name="$1"; shift
  cpack --config "$top/build/linux/CPackConfig.cmake" -B "$top/release" \
    -D CPACK_PACKAGE_FILE_NAME="$name" -D CPACK_INSTALL_CMAKE_PROJECTS="$(packs "$@")" >/dev/null
}
cpack_release "tavenor-$version" \
  "$top/build/windows-x64" Tavenor addin / "$top/build/windows-x86" Tavenor addin / \
  "$portable" Tavenor addin / "$top/build/linux" Tavenor emulator / "$portable" Tavenor docs /
cpack_release "tavenor-$version-symbols" \
  "$top/build/windows-x64" Tavenor addin-symbols / "$top/build/windows-x86" Tavenor addin-symbols / \
  "$portable" Tavenor addin-symbols / "$top/build/linux" Tavenor emulator-symbols /
rm -rf release/_CPack_Packages
# The zip as a function of its files alone: entries in name order, each dated SOURCE_DATE_EPOCH.
normalize_zip() {
  python3 - "$1" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
path, epoch = sys.argv[1], int(sys.argv[2])
date = time.gmtime(max(epoch, 315532800))[:6]  # a zip cannot date before 1980
with zipfile.ZipFile(path) as old:
    entries = [(info, old.read(info)) for info in old.infolist()]
with zipfile.ZipFile(path + ".tmp", "w") as new:
    for info, data in sorted(entries, key=lambda entry: entry[0].filename):
        entry = zipfile.ZipInfo(info.filename, date)
        entry.create_system, entry.external_attr = 3, info.external_attr
        new.writestr(entry, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
os.replace(path + ".tmp", path)
PY
}
# One checksum file beside each archive, so that each verifies with only itself downloaded.
for archive in "tavenor-$version.zip" "tavenor-$version-symbols.zip"; do
  normalize_zip "release/$archive"
  (cd release && sha256sum "$archive" >"$archive.sha256")
done
# Signed or not, the console says it as the archive's SIGNATURE.txt does.
echo "signature (SIGNATURE.txt in tavenor-$version.zip):"
unzip -p "release/tavenor-$version.zip" SIGNATURE.txt | sed '/./s/^/  /'
echo "release/:"; (cd release && ls -l --time-style=+ | tail -n +2)
