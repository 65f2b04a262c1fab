#!/usr/bin/env bash
# Static checks of a built Windows DLL: it exports exactly the five add-in functions by
# undecorated name, imports nothing but system DLLs, every function it imports is on the list of
# functions Windows 7 SP1 has (windows7-imports.txt beside this script), so that it loads there,
# and a 32-bit DLL takes none of the C runtime's 32-bit time functions. Usage: check-dll.sh dll objdump
set -euo pipefail
dll="$1"; objdump="$2"
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[[:space:]]*\[/{print $NF;next} t&&NF==0{t=0}' | sort | tr '\n' ' ' || true)
want="DestroyObject GetAttachType GetClassNames GetClassObject SetPlatformCapabilities "
if [ "$exports" != "$want" ]; then
  echo "exports: got '$exports', want '$want'"; exit 1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ' || true)
for d in $imports; do
  case "$d" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ws2_32.dll|winhttp.dll|crypt32.dll|shell32.dll|ole32.dll|bcrypt.dll|api-ms-win-*) ;;
    *) echo "imports a non-system DLL: $d (all: $imports)"; exit 1 ;;
  esac
done
# Each imported function must be on the Windows 7 SP1 list. A function missing there makes the
# loader refuse the whole DLL on that system; add one to the list only after checking the
# function's documented minimum version.
list="$(dirname "$0")/windows7-imports.txt"
functions=$(printf '%s\n' "$dump" | awk '
  /DLL Name:/ { dll = tolower($3); next }
  dll != "" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^[A-Za-z_]/ { print dll " " $3 }
  /^[[:space:]]*$/ { }' | sort -u)
unknown=$(comm -23 <(printf '%s\n' "$functions") <(grep -v '^#' "$list" | sed '/^$/d' | sort -u))
if [ -n "$unknown" ]; then
  echo "imports not known to exist on Windows 7 SP1 (see $list):"; printf '  %s\n' $unknown | paste - - ; exit 1
fi
subsystem=$(printf '%s\n' "$dump" | awk '/MajorSubsystemVersion/{ma=$2} /MinorSubsystemVersion/{mi=$2} END{print ma*100+mi}')
if [ "$subsystem" -gt 601 ]; then
  echo "subsystem version $subsystem is above Windows 7 (601)"; exit 1
fi
# In a 32-bit msvcrt.dll, time, mktime, localtime and their kin are the 32-bit variants, which stop
# in January 2038; the 64-bit ones (_time64, _mktime64 ...) must be used instead.
if "$objdump" -f "$dll" | grep -q 'file format pei-i386'; then
  crt=$(printf '%s\n' "$dump" | awk 'tolower($0) ~ /dll name: msvcrt\.dll/{t=1;next} t&&/DLL Name:/{t=0} t&&NF==3&&$2~/^[0-9]+$/{print $3}')
  time32=$(printf '%s\n' "$crt" | grep -xE '(_?(time|mktime|localtime|gmtime|ctime|difftime|mkgmtime|wctime|utime|futime|wutime)(32)?(_s)?|_ftime(32)?(_s)?|_(w)?stat(32)?|_fstat(32)?|_(w)?find(first|next)(32)?)' | tr '\n' ' ' || true)
  if [ -n "$time32" ]; then
    echo "32-bit DLL imports the C runtime's 32-bit time functions: $time32"; exit 1
  fi
fi
echo "exports: $exports"; echo "imports: $imports"
echo "Windows 7 SP1: $(printf '%s\n' "$functions" | wc -l) imported functions, all on the list"
