#!/usr/bin/env bash
# Static checks of a built Windows DLL: it exports exactly the five add-in functions by
# undecorated name and imports nothing but system DLLs. Usage: check-dll.sh dll objdump
set -euo pipefail
dll="$1"; objdump="$2"
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[[:space:]]*\[/{print $NF;next} t&&NF==0{t=0}' | sort | tr '\n' ' ')
want="DestroyObject GetAttachType GetClassNames GetClassObject SetPlatformCapabilities "
if [ "$exports" != "$want" ]; then
  echo "exports: got '$exports', want '$want'"; exit 1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ')
for d in $imports; do
  case "$d" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ws2_32.dll|winhttp.dll|crypt32.dll|shell32.dll|ole32.dll|bcrypt.dll|api-ms-win-*) ;;
    *) echo "imports a non-system DLL: $d (all: $imports)"; exit 1 ;;
  esac
done
echo "exports: $exports"; echo "imports: $imports"
