# Shared by x86-setup.sh, wine-x86-run.sh and x86-teardown.sh (sourced, not run).
#
# The Windows x86 build runs under a 32-bit wine. This machine's kernel refuses 32-bit code, so
# that wine lives in an i386 Debian root and every i386 program is started through qemu-i386
# user-mode emulation, reached through a binfmt_misc handler for i386 ELF only.
#
# Layout (outside any work tree, kept between runs; TAVENOR_X86_CACHE moves it):
#   $X86Cache/qemu-i386      the static qemu-i386 of bookworm-backports
#   $X86Cache/root/          the i386 root (debootstrap minbase + wine wine32)
#   $X86Cache/state/         one marker per finished step
#   $X86Cache/setup.log      the last set-up's full output
#   $X86Cache/lock           held while mounts or the root change
# Mounted into the root while tests run: /proc, /dev (rbind, as a slave so that unmounting never
# reaches the machine's own /dev) and each work tree at its own path, so paths stay valid.

X86Cache="${TAVENOR_X86_CACHE:-/var/cache/tavenor-x86}"
X86Root="$X86Cache/root"
X86Qemu="$X86Cache/qemu-i386"
X86State="$X86Cache/state"
X86Lock="$X86Cache/lock"
X86Binfmt=tavenor-i386
X86BinfmtDir=/proc/sys/fs/binfmt_misc
X86Chroot="$(command -v chroot || echo /usr/sbin/chroot)"

# Runs the rest of the caller's command with the cache lock held (fd 8).
x86_lock() {
  mkdir -p "$X86Cache"
  exec 8>"$X86Lock"
  flock 8
}

x86_unlock() {
  exec 8>&-
}

# Mount points at or below a path, deepest first.
x86_mounts_under() {
  local top="$1"
  awk -v top="$top" '{ m = $5; gsub(/\\040/, " ", m); if (m == top || index(m, top "/") == 1) print length(m) " " m }' \
    /proc/self/mountinfo | sort -rn | cut -d' ' -f2-
}

x86_is_ready() {
  [ -f "$X86State/wine" ] && [ -x "$X86Qemu" ] && [ -f "$X86BinfmtDir/$X86Binfmt" ] &&
    grep -q '^enabled' "$X86BinfmtDir/$X86Binfmt"
}

# The handler: i386 ELF executables and shared objects (class 32-bit, little-endian, e_machine 3)
# and nothing else, so it can never take an x86_64 program. Flags: P keeps argv[0], O hands qemu
# an open file, C takes credentials from the program, F opens qemu now so that it also works
# inside the chroot, where its path does not exist.
x86_register_binfmt() {
  if [ ! -f "$X86BinfmtDir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$X86BinfmtDir" || return 1
  fi
  local entry="$X86BinfmtDir/$X86Binfmt" interpreter
  if [ -f "$entry" ]; then
    # One made from another cache folder serves as well while its qemu is there; replacing it
    # would break the programs that another work tree is starting through it.
    interpreter=$(sed -n 's/^interpreter //p' "$entry")
    if grep -qx 'flags: POCF' "$entry" && [ -x "$interpreter" ]; then
      grep -q '^enabled' "$entry" || echo 1 >"$entry"
      return 0
    fi
    echo -1 >"$entry"
  fi
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf ':%s:M::%s:%s:%s:POCF\n' "$X86Binfmt" "$magic" "$mask" "$X86Qemu" >"$X86BinfmtDir/register"
}

# /proc and /dev in the root; call with the lock held.
x86_mount_system() {
  mountpoint -q "$X86Root/proc" || mount -t proc proc "$X86Root/proc"
  if ! mountpoint -q "$X86Root/dev"; then
    mount --rbind /dev "$X86Root/dev"
    mount --make-rslave "$X86Root/dev"
  fi
}

# A work tree at its own path inside the root; call with the lock held.
x86_mount_tree() {
  local tree="$1"
  mountpoint -q "$X86Root$tree" && return 0
  mkdir -p "$X86Root$tree"
  mount --bind "$tree" "$X86Root$tree"
  mount --make-private "$X86Root$tree"
}

# Processes whose root is the i386 root (wine, wineserver, a runner's program).
x86_processes_inside() {
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    [ "$r" = "$X86Root" ] && echo "${p#/proc/}"
  done
  return 0
}

# Unmounts everything below the root (deepest first). Fails, leaving the rest mounted, if a
# mount is busy. Call with the lock held.
x86_unmount_all() {
  local m
  while read -r m; do
    [ -n "$m" ] || continue
    [ "$m" = "$X86Root" ] && continue
    umount "$m" || return 1
  done < <(x86_mounts_under "$X86Root")
  [ -z "$(x86_mounts_under "$X86Root" | grep -vx "$X86Root")" ]
}
