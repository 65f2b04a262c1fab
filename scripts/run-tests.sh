#!/usr/bin/env bash
# Runs every test of every built target: Linux natively, Windows x64 under wine, and the static
# checks of the Windows x86 build (its programs cannot run on this kernel). Fails when any fails.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"
failed=()
for preset in linux windows-x64 windows-x86; do
  echo "== tests: $preset"
  if ! ctest --test-dir "build/$preset" --output-on-failure --no-tests=error -j"$jobs"; then
    failed+=("$preset")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all targets passed"
