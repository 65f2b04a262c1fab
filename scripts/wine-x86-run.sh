#!/usr/bin/env bash
# Runs a Windows x86 program under the 32-bit wine of the i386 root that x86-setup.sh made, with a
# private 32-bit prefix inside the build folder, created on first use. The work tree is mounted
# into the root at its own path, so every path (and every Z: path) means the same inside. Standard
# input, output, error and the exit code pass through.
# Usage: wine-x86-run.sh program.exe [args...]
#
# A first wine start under emulation takes seconds; a keeper process (a 32-bit wine program that
# waits forever) holds the prefix's wine session open, so later starts take about half a second.
# x86-teardown.sh stops it and unmounts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/x86-root.sh"

exe="$(realpath "$1")"; shift
tree="$(cd "$here/.." && pwd -P)"
build="$(realpath "${TAVENOR_WINE_BUILD:-$(dirname "$exe")/..}")"
prefix="$build/wineprefix"

if ! x86_is_ready; then
  echo "wine-x86-run: the i386 root is not set up (scripts/x86-setup.sh)" >&2
  exit 125
fi
case "$exe/" in "$tree"/*) ;; *) echo "wine-x86-run: $exe is outside the work tree $tree" >&2; exit 125 ;; esac

inside() {
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG="${LANG:-C.UTF-8}" \
    "$X86Chroot" "$X86Root" "$@"
}

# The environment a program sees: the caller's, with wine's settings and the root's PATH.
run_env=(TAVENOR_EMULATED_CPU=qemu-i386 WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" HOME=/root
         PATH=/usr/local/bin:/usr/bin:/bin)

keeper_alive() {
  local pid
  pid=$(cat "$prefix.keeper" 2>/dev/null) || return 1
  kill -0 "$pid" 2>/dev/null
}

# Mounts, the prefix and the keeper, once, under the cache lock.
if ! mountpoint -q "$X86Root$tree" || ! mountpoint -q "$X86Root/proc" || [ ! -f "$prefix/system.reg" ] || ! keeper_alive; then
  x86_lock
  x86_mount_system
  x86_mount_tree "$tree"
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    inside /usr/bin/env "${run_env[@]}" sh -c 'wine wineboot --init && wineserver -w' >/dev/null 2>&1 ||
      { echo "wine-x86-run: cannot make the 32-bit prefix $prefix" >&2; exit 125; }
  fi
  if ! keeper_alive; then
    # It reads a line from a pipe whose writer never writes, in a session of its own (so that
    # signals to a test's process group never reach it), and records its id, its group's too.
    rm -f "$prefix.keeper"
    setsid sh -c 'echo $$ >"$0"; c="$1" r="$2"; shift 2; sleep infinity | "$c" "$r" /usr/bin/env -i "$@" wine cmd.exe /c "set /p x="' \
      "$prefix.keeper" "$X86Chroot" "$X86Root" "${run_env[@]}" </dev/null >/dev/null 2>&1 8>&- &
    for _ in $(seq 100); do [ -s "$prefix.keeper" ] && break; sleep 0.05; done
    # The wine session's own processes (services, explorer ...) keep the standard handles of the
    # program that started them: have them started here, on /dev/null, and not by a caller's
    # program, whose output pipe they would otherwise hold open for as long as the keeper lives.
    inside /usr/bin/env "${run_env[@]}" wine cmd.exe /c exit </dev/null >/dev/null 2>&1 8>&- ||
      { echo "wine-x86-run: the 32-bit wine does not start" >&2; exit 125; }
  fi
  x86_unlock
fi

cwd="$(pwd -P)"
case "$cwd/" in "$tree"/*) ;; *) cwd="$build" ;; esac
# Not the loader's variables of the 64-bit side, and not TMPDIR: wine finds its server's socket
# through it, and a caller's own TMPDIR (the tests point theirs into the build tree) would start
# a second, cold wineserver for the same prefix.
exec env -u TMPDIR -u LD_PRELOAD -u LD_LIBRARY_PATH "${run_env[@]}" "$X86Chroot" "$X86Root" /bin/sh -c 'cd "$1" && shift && exec wine "$@"' sh "$cwd" "$exe" "$@"
