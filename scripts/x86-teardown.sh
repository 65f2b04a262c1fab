#!/usr/bin/env bash
# Ends what wine-x86-run.sh left running for a build folder (the keeper and the prefix's
# wineserver) and unmounts this work tree from the i386 root; when no other work tree is mounted
# and nothing runs inside the root any more, unmounts /proc and /dev from it as well. The root
# itself stays for the next run. Idempotent.
#
# Usage: x86-teardown.sh [BUILD_DIR ...]    (default: every prefix of this work tree with a keeper)
#        x86-teardown.sh --remove           also deletes the root and qemu (only when nothing is mounted)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/x86-root.sh"
tree="$(cd "$here/.." && pwd -P)"

remove=0
builds=()
for a in "$@"; do
  case "$a" in
    --remove) remove=1 ;;
    *) builds+=("$(realpath "$a")") ;;
  esac
done
if [ ${#builds[@]} -eq 0 ]; then
  while read -r keeper; do builds+=("$(dirname "$keeper")"); done < <(find "$tree" -maxdepth 4 -name wineprefix.keeper 2>/dev/null)
fi

[ -d "$X86Cache" ] || exit 0
[ "$(id -u)" -eq 0 ] || { echo "x86 teardown: needs root" >&2; exit 1; }

stop_prefix() {
  local prefix="$1/wineprefix" pid
  if [ -d "$prefix" ] && [ -x "$X86Root/usr/bin/wineserver" ] && mountpoint -q "$X86Root$tree"; then
    env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX="$prefix" "$X86Chroot" "$X86Root" wineserver -k >/dev/null 2>&1
  fi
  pid=$(cat "$prefix.keeper" 2>/dev/null) || return 0
  # The keeper is the leader of its own session: end that group, then wait until it is gone.
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null
  fi
  rm -f "$prefix.keeper"
}

x86_lock
for b in "${builds[@]}"; do stop_prefix "$b"; done
if mountpoint -q "$X86Root$tree"; then
  umount "$X86Root$tree" || echo "x86 teardown: $tree is still in use inside the root" >&2
fi
# /proc and /dev go only when no other tree is mounted and nothing runs inside.
others=$(x86_mounts_under "$X86Root" | grep -v -e "^$X86Root/proc" -e "^$X86Root/dev" -e "^$X86Root\$")
if [ -z "$others" ] && [ -z "$(x86_processes_inside)" ]; then
  x86_unmount_all || echo "x86 teardown: mounts under $X86Root are busy" >&2
fi
if [ "$remove" -eq 1 ]; then
  if [ -n "$(x86_mounts_under "$X86Root")" ]; then
    echo "x86 teardown: not removing $X86Root: something is still mounted in it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$X86Root" "$X86State" "$X86Qemu" "$X86Cache/apt"
  if [ -f "$X86BinfmtDir/$X86Binfmt" ] && grep -qx "interpreter $X86Qemu" "$X86BinfmtDir/$X86Binfmt"; then
    echo -1 >"$X86BinfmtDir/$X86Binfmt"
  fi
fi
x86_unlock
exit 0
