#!/usr/bin/env bash
# Runs a Windows x64 program under wine with a private prefix inside the build folder, created on
# first use. Usage: wine-run.sh program.exe [args...]
set -euo pipefail
exe="$1"; shift
build="${TAVENOR_WINE_BUILD:-$(cd "$(dirname "$exe")/.." && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || { wine wineboot --init >/dev/null 2>&1; wineserver -w; }
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$exe" "$@"
