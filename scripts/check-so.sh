#!/usr/bin/env bash
# Static checks of the built Linux add-in: it exports exactly the five add-in functions and needs
# neither libstdc++ (linked in, so an older one in the platform's process cannot clash) nor
# libssl/libcrypto (libcrypto is opened at run time, OpenSSL 1.1 or 3).
# Usage: check-so.sh libtavenor.so [newest-glibc-version]
# With a glibc version (as 2.31) it also fails on any symbol version newer than that.
set -euo pipefail
so="$1"; glibc_max="${2:-}"
exports=$(objdump -T "$so" | awk '$2 == "g" && $4 == ".text" {print $NF}' | sort | tr '\n' ' ')
want="DestroyObject GetAttachType GetClassNames GetClassObject SetPlatformCapabilities "
[ "$exports" = "$want" ] || { echo "exports: got '$exports', want '$want'"; exit 1; }
needed=$(objdump -p "$so" | awk '/NEEDED/{print $2}' | sort | tr '\n' ' ')
case " $needed" in
  *libstdc++*|*libcrypto*|*libssl*) echo "needs $needed: libstdc++, libssl and libcrypto must not be needed"; exit 1 ;;
esac
if objdump -T "$so" | grep -q 'GLIBCXX_\|CXXABI_'; then
  echo "imports libstdc++ symbols"; exit 1
fi
newest=$(objdump -T "$so" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
if [ -n "$glibc_max" ] && [ "$(printf '%s\n%s\n' "$newest" "$glibc_max" | sort -V | tail -1)" != "$glibc_max" ]; then
  echo "needs glibc $newest, more than $glibc_max"; exit 1
fi
echo "exports: $exports"; echo "needs: $needed"; echo "newest glibc symbol version: $newest"
