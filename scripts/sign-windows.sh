#!/usr/bin/env bash
# Signs every Windows binary (.dll, .exe) under FOLDER with Authenticode and writes
# FOLDER/SIGNATURE.txt, which says what was signed and by whom, or plainly that nothing was.
# make release runs it on the archive's staged files, before SHA256SUMS is made and the files are
# zipped; release-check runs it the same way with a throwaway certificate.
#   sign-windows.sh FOLDER
# The certificate comes from the environment only, never from the repository:
#   TAVENOR_SIGN_PFX            the PKCS#12 (.pfx) file with the code-signing certificate and its key
#   TAVENOR_SIGN_PASSWORD       its password; handed to the tools on a pipe, never as an argument,
#                               and never printed
#   TAVENOR_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service, so that the signature
#                               stays valid after the certificate expires
# Without TAVENOR_SIGN_PFX the binaries stay as built and SIGNATURE.txt says they are unsigned.
set -euo pipefail
folder="${1:?usage: sign-windows.sh FOLDER}"
mapfile -t binaries < <(cd "$folder" && find . -type f \( -name '*.dll' -o -name '*.exe' \) | sed 's|^\./||' | LC_ALL=C sort)
# A folder without Windows binaries (the symbols archive) gets no SIGNATURE.txt.
[ ${#binaries[@]} -gt 0 ] || exit 0
notice="$folder/SIGNATURE.txt"
pfx="${TAVENOR_SIGN_PFX:-}"

if [ -z "$pfx" ]; then
  {
    echo "UNSIGNED: the Windows binaries of this archive carry no Authenticode signature."
    echo "Windows shows no publisher for them, and an antivirus or application-control policy that"
    echo "admits only signed code may quarantine or block them. Check that they are the files"
    echo "published with SHA256SUMS here and the .sha256 file beside the archive."
    echo
    printf '%s\n' "${binaries[@]}"
  } >"$notice"
  exit 0
fi

[ -r "$pfx" ] || { echo "sign-windows: TAVENOR_SIGN_PFX names no readable file" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign-windows: osslsigncode is missing (scripts/install-deps.sh release)" >&2; exit 1; }
# Runs on the left of a pipe, in a subshell of its own: its xtrace is off even under bash -x.
password() { { set +x; } 2>/dev/null; printf '%s' "${TAVENOR_SIGN_PASSWORD:-}"; }
work=$(mktemp -d /tmp/tavenor-sign.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The signer's certificate, for SIGNATURE.txt (older .pfx files need OpenSSL's legacy ciphers).
password | openssl pkcs12 -in "$pfx" -clcerts -nokeys -passin stdin -out "$work/signer.pem" 2>/dev/null ||
  password | openssl pkcs12 -legacy -in "$pfx" -clcerts -nokeys -passin stdin -out "$work/signer.pem" 2>/dev/null ||
  { echo "sign-windows: cannot open TAVENOR_SIGN_PFX with TAVENOR_SIGN_PASSWORD" >&2; exit 1; }
subject=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
fingerprint=$(openssl x509 -in "$work/signer.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')
until=$(openssl x509 -in "$work/signer.pem" -noout -enddate | sed 's/^notAfter=//')

stamp=()
[ -n "${TAVENOR_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$TAVENOR_SIGN_TIMESTAMP_URL")
for binary in "${binaries[@]}"; do
  file="$folder/$binary"
  if ! password | osslsigncode sign -pkcs12 "$pfx" -readpass /dev/stdin -h sha256 -n Tavenor "${stamp[@]}" \
      -in "$file" -out "$work/signed" >"$work/log" 2>&1; then
    echo "sign-windows: signing $binary failed:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  chmod --reference="$file" "$work/signed"
  mv "$work/signed" "$file"
done

{
  echo "SIGNED: the Windows binaries of this archive carry an Authenticode signature (SHA-256)."
  echo "Publisher:   $subject"
  echo "Certificate: SHA-256 fingerprint $fingerprint, valid until $until"
  if [ ${#stamp[@]} -gt 0 ]; then
    echo "Time stamp:  RFC 3161; the signature stays valid after the certificate expires"
  else
    echo "Time stamp:  none; the signature is valid only while the certificate is"
  fi
  echo "Windows shows the signature under the file's Properties, Digital Signatures."
  echo
  printf '%s\n' "${binaries[@]}"
} >"$notice"
