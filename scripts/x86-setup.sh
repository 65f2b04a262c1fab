#!/usr/bin/env bash
# Makes this machine able to run the Windows x86 build: a static qemu-i386 (bookworm-backports,
# fetched without installing it), a binfmt_misc handler for i386 ELF, and an i386 Debian root
# with wine and wine32. Idempotent: each finished step leaves a marker, and a run with everything
# in place only re-checks the handler and the mounts. Needs root and Debian's mirror.
#
# Exit 0 when the x86 programs can run; otherwise 1 with the reason as the last line on stderr,
# and the tests report the x86 suite as skipped with that reason.
#
# Usage: x86-setup.sh [--tree DIR]    (DIR: a work tree to mount into the root as well)
#        x86-setup.sh --background       starts the set-up detached and returns at once (make test
#                                        runs it beside the build; a later call waits for it)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/x86-root.sh"

if [ "${1:-}" = "--background" ]; then
  [ "$(id -u)" -eq 0 ] || exit 0   # the foreground call reports why
  x86_is_ready && exit 0
  mkdir -p "$X86Cache"
  flock -n "$X86Lock" true || exit 0   # one is running already
  setsid bash "$0" </dev/null >"$X86Cache/background.log" 2>&1 &
  exit 0
fi

tree=""
[ "${1:-}" = "--tree" ] && tree="$(cd "$2" && pwd -P)"

fail() {
  echo "x86 set-up: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (chroot, mounts and binfmt_misc)"
[ "$(uname -m)" = x86_64 ] || fail "needs an x86_64 machine, this is $(uname -m)"
[ -r /etc/debian_version ] || fail "needs Debian"

# The mirror this machine already uses, so the root comes from the same place.
debian_mirror() {
  if [ -n "${TAVENOR_DEBIAN_MIRROR:-}" ]; then
    echo "$TAVENOR_DEBIAN_MIRROR"; return
  fi
  local uri
  uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' \
        /etc/apt/sources.list 2>/dev/null | head -n1)
  echo "${uri:-http://deb.debian.org/debian}"
}

log="$X86Cache/setup.log"
made=()
step() {
  echo "x86 set-up: $1" >&2
  made+=("$1")
}

# Only qemu-i386 is taken from the backports package; nothing is installed into this machine's
# dpkg (Debian 12's own qemu 7.2 runs wine about a hundred times slower).
fetch_qemu() {
  [ -x "$X86Qemu" ] && return 0
  step "fetching qemu-i386 from bookworm-backports"
  local apt="$X86Cache/apt" work
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  echo "deb $(debian_mirror) bookworm-backports main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Get::List-Cleanup=0)
  apt-get "${opts[@]}" update >>"$log" 2>&1 || fail "apt-get update of bookworm-backports failed (see $log)"
  work=$(mktemp -d)
  (cd "$work" && apt-get "${opts[@]}" download qemu-user/bookworm-backports) >>"$log" 2>&1 ||
    { rm -rf "$work"; fail "cannot download qemu-user from bookworm-backports (see $log)"; }
  dpkg-deb -x "$work"/qemu-user_*.deb "$work/x" || { rm -rf "$work"; fail "cannot unpack qemu-user"; }
  if ! file -b "$work/x/usr/bin/qemu-i386" | grep -Eq 'static(-pie)? linked|statically linked'; then
    rm -rf "$work"; fail "qemu-i386 of bookworm-backports is not a static build"
  fi
  install -m 0755 "$work/x/usr/bin/qemu-i386" "$X86Qemu.new"
  mv "$X86Qemu.new" "$X86Qemu"
  rm -rf "$work" "$apt/cache/archives"
}

host_tools() {
  local need=()
  command -v debootstrap >/dev/null || need+=(debootstrap)
  command -v file >/dev/null || need+=(file)
  [ ${#need[@]} -eq 0 ] && return 0
  step "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}"; } >>"$log" 2>&1 ||
    fail "cannot install ${need[*]} (see $log)"
}

# A root left half-made by an interrupted run is removed, but only once nothing is mounted in it.
bootstrap_root() {
  [ -f "$X86State/root" ] && return 0
  if [ -e "$X86Root" ]; then
    step "removing an unfinished i386 root"
    x86_unmount_all || fail "an unfinished root at $X86Root is still in use; run scripts/x86-teardown.sh"
    [ -z "$(x86_mounts_under "$X86Root")" ] || fail "something is still mounted under $X86Root"
    rm -rf --one-file-system "$X86Root"
  fi
  step "debootstrap of an i386 bookworm root (about 2.5 minutes)"
  debootstrap --arch=i386 --variant=minbase bookworm "$X86Root" "$(debian_mirror)" >>"$log" 2>&1 ||
    fail "debootstrap of the i386 root failed (see $log)"
  touch "$X86State/root"
}

# A minbase root has no /etc/hosts, and the tests reach the emulator as localhost too.
write_hosts() {
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$X86Root/etc/hosts"
}

install_wine() {
  [ -f "$X86State/wine" ] && return 0
  step "installing wine and wine32 in the i386 root (about 2 minutes)"
  cp /etc/resolv.conf "$X86Root/etc/resolv.conf" 2>/dev/null || true
  chroot "$X86Root" /usr/bin/env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends wine wine32 && apt-get clean' \
    >>"$log" 2>&1 || fail "installing wine in the i386 root failed (see $log)"
  [ -x "$X86Root/usr/lib/wine/wine" ] || [ -x "$X86Root/usr/bin/wine" ] || fail "wine missing in the i386 root after its install"
  touch "$X86State/wine"
}

started=$(date +%s)
x86_lock
mkdir -p "$X86State"
: >"$log"
host_tools
fetch_qemu
x86_register_binfmt || fail "cannot register the binfmt_misc handler for i386 (is binfmt_misc available?)"
bootstrap_root
write_hosts
x86_mount_system || fail "cannot mount /proc and /dev into the i386 root"
install_wine
[ -z "$tree" ] || x86_mount_tree "$tree" || fail "cannot mount $tree into the i386 root"
chroot "$X86Root" /bin/true || fail "the i386 root does not run (qemu-i386 through binfmt_misc)"
took=$(( $(date +%s) - started ))
if [ ${#made[@]} -gt 0 ]; then
  echo "x86 set-up: made in $took s on $(date -u '+%Y-%m-%d %H:%M') UTC: $(IFS=';'; echo "${made[*]}")" >"$X86State/made"
fi
x86_unlock
echo "x86 set-up: ready in $took s ($X86Root)" >&2
cat "$X86State/made" >&2 2>/dev/null || true
