#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12. Idempotent: when everything
# is present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  g++ cmake make ninja-build pkg-config
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine wine64
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  googletest libgtest-dev libbenchmark-dev
  python3 openssl locales curl
  chromium fonts-dejavu-core
  clang nlohmann-json3-dev rapidjson-dev
)
# Node and npm run the browser tests; a machine that already has them (from any source) keeps them.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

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
