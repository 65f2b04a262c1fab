#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12. Idempotent: when everything
# is present it prints nothing and touches nothing. Usage: install-deps.sh [GROUP ...]
set -euo pipefail

# Packages by what needs them. With no argument every group is installed (make test); otherwise
# only the named groups, so that make demo does not pull in wine, chromium or clang.
#   build     the Linux build, its unit and end-to-end tests and the demo
#   windows   the mingw cross-compilers and wine for the Windows builds and their tests
#   browser   the emulator's screen page in a real browser
#   fuzz      clang for the libFuzzer targets
#   bench     the benchmark's comparison libraries
#   release   make release and make release-check (zip, debootstrap for the Debian roots,
#             osslsigncode for the Authenticode signature)
declare -A groups=(
  [build]="g++ cmake make ninja-build pkg-config libcurl4-openssl-dev libssl-dev libcpp-httplib-dev googletest libgtest-dev python3 openssl locales curl"
  [windows]="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 wine wine64"
  [browser]="chromium fonts-dejavu-core"
  [fuzz]="clang"
  [bench]="libbenchmark-dev nlohmann-json3-dev rapidjson-dev"
  [release]="zip unzip debootstrap osslsigncode"
)
wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(build windows browser fuzz bench release)
packages=()
for group in "${wanted[@]}"; do
  [ -n "${groups[$group]+set}" ] || { echo "install-deps: unknown group $group (${!groups[*]})" >&2; exit 2; }
  # shellcheck disable=SC2206
  packages+=(${groups[$group]})
done
# Node and npm run the browser tests; a machine that already has them (from any source) keeps them.
if [[ " ${wanted[*]} " == *" browser "* ]]; then
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

# A comma-decimal locale, so that the tests can prove number text ignores LC_NUMERIC.
ensure_locale() {
  locale -a 2>/dev/null | grep -qi '^ru_RU.utf-\?8$' && return 0
  [ "$(id -u)" -eq 0 ] && command -v localedef >/dev/null || return 0
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 >/dev/null 2>&1 || true
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locale
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_locale
