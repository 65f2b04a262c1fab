#!/usr/bin/env bash
# Runs every test of every built target: Linux natively, Windows x64 under wine, the static
# checks of the Windows x86 build (its programs cannot run on this kernel), and the Linux suites
# again under AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any fails.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"
failed=()
# The sanitizer build stops at the first finding; leaks count as findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for preset in linux windows-x64 windows-x86 linux-asan; do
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
