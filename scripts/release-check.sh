#!/usr/bin/env bash
# make release-check: checks release/ as an integrator would receive it, from the unpacked files
# only: the checksums, the documents (links, named files, shell examples), the signature notice,
# that every stripped binary still names its debug file in the symbols archive, the Linux library's
# dependencies, then the smoke (DeviceTest, payment, refund, emergency cancel) with the Linux build
# natively, the x64 DLL under wine, and the Linux library and host inside a Debian 11 and a
# Debian 13 root (debootstrap, kept under /var/cache/tavenor-release-roots and reused).
# Then the signing round trip: a throwaway self-signed certificate, made in a temporary folder and
# removed afterwards, signs copies of the Windows binaries with scripts/sign-windows.sh as
# make release does; osslsigncode verifies them against that certificate, and the signed x64 DLL
# and host go through the wine smoke again. Last, scripts/release-repro.sh builds the shipped
# binaries a second time elsewhere and compares them byte for byte.
# Traffic stays on loopback (no time-stamping service is used). Not part of make test.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
version=$(sed -n 's/^project(Tavenor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
roots="${TAVENOR_TEST_ROOTS:-/var/cache/tavenor-release-roots}"

echo "== checksums: each archive by its own .sha256, with nothing else beside it"
for archive in "tavenor-$version.zip" "tavenor-$version-symbols.zip"; do
  alone=$(mktemp -d /tmp/tavenor-sum.XXXXXX)
  cp "release/$archive" "release/$archive.sha256" "$alone/"
  (cd "$alone" && sha256sum -c "$archive.sha256")
  rm -rf "$alone"
done
work=$(mktemp -d /tmp/tavenor-release-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
unpacked="$work/unpacked"
mkdir "$unpacked"
unzip -q "release/tavenor-$version.zip" -d "$unpacked"
symbols="$work/symbols"
unzip -q "release/tavenor-$version-symbols.zip" -d "$symbols"
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS && echo "archive: $(wc -l <SHA256SUMS) files match SHA256SUMS")
linux="$unpacked/linux-x86_64"

echo "== docs: every link and named file inside the unpacked archive, every shell example run from it"
python3 scripts/check_archive_docs.py "$unpacked"
echo "== signature: SIGNATURE.txt"
sed -n 1p "$unpacked/SIGNATURE.txt"
windows_binaries=$(cd "$unpacked" && find windows-x86_64 windows-x86 -type f | LC_ALL=C sort)
[ "$(sed -n '/^$/,$p' "$unpacked/SIGNATURE.txt" | sed 1d)" = "$windows_binaries" ] ||
  { echo "SIGNATURE.txt does not list the archive's Windows binaries"; exit 1; }
signed() {  # osslsigncode writes no file over an existing one
  rm -f "$work/signature.der"
  osslsigncode extract-signature -in "$1" -out "$work/signature.der" >/dev/null 2>&1
}
for binary in $windows_binaries; do
  case "$(sed -n 1p "$unpacked/SIGNATURE.txt")" in
    SIGNED:*) signed "$unpacked/$binary" || { echo "$binary: SIGNATURE.txt says signed, but it carries no signature"; exit 1; } ;;
    UNSIGNED:*) ! signed "$unpacked/$binary" || { echo "$binary: SIGNATURE.txt says unsigned, but it is signed"; exit 1; } ;;
    *) echo "SIGNATURE.txt says neither SIGNED nor UNSIGNED"; exit 1 ;;
  esac
done

# Each stripped binary names its debug file (.gnu_debuglink) and that file's CRC-32: the file must
# be in the symbols archive, under the same folder, with that CRC (signing must not disturb it).
check_debuglink() {  # a folder holding the archive's binary folders
  python3 - "$1" "$symbols" <<'PY'
import os, struct, subprocess, sys, tempfile, zlib
folder, symbols = sys.argv[1:]
count = 0
for sub in ("windows-x86_64", "windows-x86", "linux-x86_64"):
    for name in sorted(os.listdir(os.path.join(folder, sub))):
        with tempfile.TemporaryDirectory() as tmp:
            dump = os.path.join(tmp, "link")
            subprocess.run(["objcopy", "--dump-section", f".gnu_debuglink={dump}", os.path.join(folder, sub, name),
                            os.path.join(tmp, "copy")], capture_output=True)
            if not os.path.exists(dump):
                sys.exit(f"{sub}/{name}: no .gnu_debuglink")
            with open(dump, "rb") as f:
                link = f.read()
        debug = link[:link.index(b"\0")].decode()
        crc, = struct.unpack("<I", link[-4:])
        path = os.path.join(symbols, sub, debug)
        if not os.path.exists(path):
            sys.exit(f"{sub}/{name}: names {debug}, which is not in the symbols archive")
        with open(path, "rb") as f:
            if zlib.crc32(f.read()) != crc:
                sys.exit(f"{sub}/{name}: {sub}/{debug} in the symbols archive is not the one it was built with")
        count += 1
print(f"{count} binaries: each names its debug file in the symbols archive, CRC-32 matching")
PY
}
echo "== symbols: the archive's binaries and the symbols archive's debug files"
check_debuglink "$unpacked"

# The emulator is this machine's program; the smoke runs it from the unpacked files.
emulator="$linux/tavenor-emulator"

echo "== libtavenor.so: exports, needed libraries, symbol versions"
so="$linux/libtavenor.so"
bash scripts/check-so.sh "$so" 2.31
newest=$(objdump -T "$linux/tavenor-host" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
echo "tavenor-host: newest glibc symbol version $newest"
[ "$(printf '%s\n2.31\n' "$newest" | sort -V | tail -1)" = 2.31 ] || { echo "tavenor-host needs a glibc newer than 2.31"; exit 1; }

echo "== Linux (this machine)"
python3 scripts/release_smoke.py --label linux --emulator "$emulator" --addin "$so" --host "$linux/tavenor-host"

echo "== Windows x64 under wine"
prefix="$top/build/windows-x64/wineprefix"
[ -f "$prefix/system.reg" ] || prefix="$work/wineprefix"
wine_smoke() {  # label, the folder holding windows-x86_64/
  WINEPREFIX="$prefix" TAVENOR_WINE_BUILD="$work" python3 scripts/release_smoke.py --label "$1" --windows \
    --emulator "$emulator" --addin "$2/windows-x86_64/tavenor.dll" \
    --run "$top/scripts/wine-run.sh" --host "$2/windows-x86_64/tavenor-host.exe"
}
wine_smoke windows-x64 "$unpacked"

# A Debian root with only what the add-in needs (libcurl and its OpenSSL), made once.
make_root() {
  local suite="$1" dir="$roots/$1" curl="$2"
  if [ ! -e "$dir/usr/lib/x86_64-linux-gnu/libcurl.so.4" ]; then
    command -v debootstrap >/dev/null || { echo "debootstrap is missing (scripts/install-deps.sh release)"; exit 1; }
    echo "making the $suite root in $dir"
    mkdir -p "$roots"
    debootstrap --variant=minbase --include="$curl" "$suite" "$dir" http://deb.debian.org/debian >"$dir.log" 2>&1 ||
      { tail -20 "$dir.log"; exit 1; }
  fi
}
for pair in bullseye:libcurl4 trixie:libcurl4t64; do
  suite=${pair%%:*}
  make_root "$suite" "${pair#*:}"
  dir="$roots/$suite"
  echo "== Debian $(cat "$dir/etc/debian_version") root ($suite): $(ls "$dir"/usr/lib/x86_64-linux-gnu | grep -o '^libcrypto.so.[0-9.]*' | tr '\n' ' ')"
  inside=/opt/tavenor-release-check
  rm -rf "$dir$inside"; mkdir -p "$dir$inside/data"
  cp "$so" "$linux/tavenor-host" "$dir$inside/"
  python3 scripts/release_smoke.py --label "$suite" --emulator "$emulator" --run chroot --run "$dir" \
    --addin "$inside/libtavenor.so" --host "$inside/tavenor-host" --data "$inside/data" --data-here "$dir$inside/data"
  rm -rf "$dir$inside"
done
echo "== signing round trip: a throwaway certificate, scripts/sign-windows.sh, osslsigncode verify, wine"
signing="$work/signing"
mkdir -m 700 "$signing"
# The password goes to openssl and the signing through the environment only, as in a release.
TAVENOR_SIGN_PASSWORD=$(openssl rand -hex 16)
export TAVENOR_SIGN_PASSWORD
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=Tavenor release-check (throwaway)/O=Tavenor" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$signing/key.pem" -out "$signing/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/certificate.pem" -out "$signing/signer.pfx" \
  -passout env:TAVENOR_SIGN_PASSWORD
rm "$signing/key.pem"
# The archive's binaries as built: as they are, or with the signature of a signed release removed.
plain="$signing/plain"
staged="$signing/staged"
mkdir "$staged"
cp -a "$unpacked/windows-x86_64" "$unpacked/windows-x86" "$staged/"
for binary in $windows_binaries; do
  mkdir -p "$(dirname "$plain/$binary")"
  if signed "$unpacked/$binary"; then
    osslsigncode remove-signature -in "$unpacked/$binary" -out "$plain/$binary" >/dev/null
  else
    cp "$unpacked/$binary" "$plain/$binary"
  fi
  cp "$plain/$binary" "$staged/$binary"
done
TAVENOR_SIGN_PFX="$signing/signer.pfx" TAVENOR_SIGN_TIMESTAMP_URL="" bash scripts/sign-windows.sh "$staged"
unset TAVENOR_SIGN_PASSWORD
sed -n '1,3p' "$staged/SIGNATURE.txt"
grep -q '^SIGNED:' "$staged/SIGNATURE.txt" || { echo "SIGNATURE.txt does not say SIGNED"; exit 1; }
for binary in $windows_binaries; do
  osslsigncode verify -CAfile "$signing/certificate.pem" -ignore-cdp -in "$staged/$binary" >"$signing/verify.log" 2>&1 ||
    { cat "$signing/verify.log"; echo "$binary: the signature does not verify"; exit 1; }
  echo "  $binary: $(grep -m1 -o 'Signature verification: ok' "$signing/verify.log"), signed by $(grep -m1 'Subject:' "$signing/verify.log" | sed 's/^[[:space:]]*Subject: *//')"
  # The signature is all that signing added: set aside, the file is the archive's.
  python3 scripts/pe_signature.py "$staged/$binary" "$plain/$binary" ||
    { echo "$binary: signing changed more than the signature"; exit 1; }
done
echo "  each signed file is the archive's file and its signature, nothing else changed"
# A signature that verifies anything proves nothing: one changed byte in the code must fail it.
cp "$staged/windows-x86_64/tavenor.dll" "$signing/tampered.dll"
printf '\x90' | dd of="$signing/tampered.dll" bs=1 seek=4096 conv=notrunc status=none
if osslsigncode verify -CAfile "$signing/certificate.pem" -ignore-cdp -in "$signing/tampered.dll" >/dev/null 2>&1; then
  echo "a DLL changed after signing still verifies"; exit 1
fi
echo "  a DLL changed after signing: verification fails, as it must"
cp -a "$unpacked/linux-x86_64" "$staged/"
check_debuglink "$staged"
wine_smoke "windows-x64 signed" "$staged"
rm -rf "$signing"

echo "== reproducibility: the shipped binaries built a second time, elsewhere"
bash scripts/release-repro.sh "$unpacked" "$symbols"
echo "release-check: all passed"
