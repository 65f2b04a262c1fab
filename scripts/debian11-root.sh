#!/usr/bin/env bash
# The Debian 11 root the portable Linux release is built in (glibc 2.31, GCC 10), made with
# debootstrap outside the source tree and reused while present.
#   debian11-root.sh prepare        creates or completes the root
#   debian11-root.sh run TOOL ARGS  runs TOOL inside the root in the caller's working folder
# The root reaches the caller's files without a mount: the root's own path, seen from inside, is
# a link to its top, so every path under the root means the same file inside and outside. The
# build therefore works on a copy of the sources placed inside the root.
set -euo pipefail
root="${TAVENOR_BUILD_ROOT:-/var/cache/tavenor-release-roots/bullseye-build}"
packages=g++,make,libcurl4-openssl-dev,libssl-dev,binutils

case "${1:-}" in
  prepare)
    if [ ! -x "$root/usr/bin/g++" ]; then
      command -v debootstrap >/dev/null || { echo "debian11-root: debootstrap is missing" >&2; exit 1; }
      echo "debian11-root: making $root (debootstrap bullseye)"
      mkdir -p "$(dirname "$root")"
      debootstrap --variant=minbase --include="$packages" bullseye "$root" http://deb.debian.org/debian >"$root.log" 2>&1 ||
        { tail -20 "$root.log" >&2; exit 1; }
    fi
    inside="$root$root"
    if [ ! -L "$inside" ]; then
      mkdir -p "$(dirname "$inside")"
      ln -sfn / "$inside"
    fi
    ;;
  run)
    shift
    exec chroot "$root" /bin/sh -c 'cd "$0" && exec "$@"' "$PWD" "$@"
    ;;
  *)
    echo "usage: debian11-root.sh prepare | run TOOL [ARGS...]" >&2; exit 2 ;;
esac
