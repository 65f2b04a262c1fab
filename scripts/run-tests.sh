#!/usr/bin/env bash
# Runs every test of every built target: Linux natively, Windows x64 under wine, Windows x86
# under the 32-bit wine of an i386 root (scripts/x86-setup.sh), and the Linux suites again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any fails. When the x86 set-up
# cannot be had (not root, no mirror ...) the x86 suite is reported as skipped with the reason,
# never as passed; TAVENOR_REQUIRE_X86=1 turns that into a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"
failed=()
passed=()
skipped=()
# The sanitizer build stops at the first finding; leaks count as findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
run_suite() {
  local preset="$1"; shift
  if ctest --test-dir "build/$preset" --output-on-failure --no-tests=error -j"$jobs" "$@"; then
    passed+=("$preset")
  else
    failed+=("$preset")
  fi
}

# The x86 suite: the set-up (quick when the root is already made, or waiting for the one that
# make test started in the background), then every test through scripts/wine-x86-run.sh.
run_x86_suite() {
  local setup reason
  echo "== tests: windows-x86 (32-bit wine in an i386 root under qemu-i386)"
  if setup=$(bash scripts/x86-setup.sh --tree "$PWD" 2>&1); then
    printf '%s\n' "$setup"
    trap 'bash scripts/x86-teardown.sh build/windows-x86' EXIT
    run_suite windows-x86
    bash scripts/x86-teardown.sh build/windows-x86
    trap - EXIT
  else
    reason=$(printf '%s\n' "$setup" | tail -n1)
    echo "SKIPPED windows-x86: $reason"
    skipped+=("windows-x86 ($reason)")
    # What needs no 32-bit program still runs: the DLL's exports and imports.
    ctest --test-dir build/windows-x86 --output-on-failure -R '^dll_exports_and_imports$' || failed+=("windows-x86 static checks")
    [ "${TAVENOR_REQUIRE_X86:-0}" = 1 ] && failed+=("windows-x86 (required, skipped)")
  fi
}

# The x64 suite under the machine's wine, its prefix made before the first test and one
# wineserver kept for the whole suite. Without it the first tests would make the prefix while
# others wait, and programs would start and stop servers of their own; on a loaded machine a
# program that takes longer than wine's second to finish exiting is then killed (SIGKILL) after
# its work is done, and its exit code lost.
run_x64_suite() {
  local prefix="$PWD/build/windows-x64/wineprefix"
  echo "== tests: windows-x64"
  if TAVENOR_WINE_BUILD="$PWD/build/windows-x64" bash scripts/wine-run.sh cmd.exe /c exit >/dev/null 2>&1 </dev/null; then
    WINEPREFIX="$prefix" wineserver -p >/dev/null 2>&1 || true
  fi
  run_suite windows-x64
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
}

for preset in linux windows-x64 windows-x86 linux-asan; do
  if [ "$preset" = windows-x86 ]; then
    run_x86_suite
    continue
  fi
  if [ "$preset" = windows-x64 ]; then
    run_x64_suite
    continue
  fi
  echo "== tests: $preset"
  run_suite "$preset"
done
echo "passed: ${passed[*]:-none}"
[ ${#skipped[@]} -eq 0 ] || echo "SKIPPED: ${skipped[*]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
[ ${#skipped[@]} -eq 0 ] && echo "all targets passed"
exit 0
