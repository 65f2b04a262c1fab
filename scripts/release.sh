#!/usr/bin/env bash
# make release: packs the builds of every target into release/ with CPack:
#   tavenor-<version>.zip          windows-x86_64/, windows-x86/, linux-x86_64/ (stripped), docs, SHA256SUMS
#   tavenor-<version>-symbols.zip  the debug information split off those binaries
#   <archive>.sha256               the checksum of each archive, beside it
# The Windows builds and the Linux emulator come from their presets (built by make before this);
# the Linux add-in and host are built here in the Debian 11 root (linux-portable preset), from a
# copy of the sources inside that root.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
version=$(sed -n 's/^project(Tavenor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# A release says what it changed: the changelog must have a section for this version.
grep -q "^## $version\b" CHANGELOG.md || { echo "release: CHANGELOG.md has no section '## $version'" >&2; exit 1; }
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
# One checksum file beside each archive, so that each verifies with only itself downloaded.
for archive in "tavenor-$version.zip" "tavenor-$version-symbols.zip"; do
  (cd release && sha256sum "$archive" >"$archive.sha256")
done
echo "release/:"; (cd release && ls -l --time-style=+ | tail -n +2)
