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
# The wineserver and the prefix's own programs (services.exe, explorer.exe, winedevice.exe ...)
# are started here, detached from this program's output, unless a server runs already. Started on
# demand by the program instead, they would inherit its output pipes, and whoever reads them
# (ctest, a test's subprocess) would wait for them to exit too: until every other Windows program
# of the suite has ended.
(
  flock 9
  # Not holding the lock's descriptor: the programs started here outlive this block.
  if wineserver -p5 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$exe" "$@"
