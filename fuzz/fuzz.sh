#!/usr/bin/env bash
# Real fuzzing with libFuzzer (clang), apart from the test run:
#   fuzz/fuzz.sh build                 configures build/fuzz with clang, ASan and UBSan and builds
#                                      every target
#   fuzz/fuzz.sh run <name> <seconds>  fuzzes one target at the lowest priority until it has used
#                                      that much CPU time (on a busy machine far less than the wall
#                                      time), starting from its checked-in corpus; new inputs go to
#                                      build/fuzz/corpus/<name>, crashes to build/fuzz/crashes/<name>/
# A crash input is then copied into fuzz/corpus/<name>/ under a name saying what it broke, so that
# the corpus replay of every test run keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz

case "${1:-}" in
  build)
    bash scripts/install-deps.sh build fuzz
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
      -DTAVENOR_TARGET=fuzz -DTAVENOR_SANITIZE=ON -DTAVENOR_LIBFUZZER=ON -DTAVENOR_RUN_TESTS=OFF >/dev/null
    targets=$(sed -n 's/^tavenor_fuzz_target(\([a-z_]*\).*/tavenor_fuzz_\1/p' fuzz/CMakeLists.txt)
    # shellcheck disable=SC2086
    nice -n 19 cmake --build "$build" -j"${JOBS:-2}" --target $targets
    ;;
  run)
    name="$2"
    seconds="$3"
    mkdir -p "$build/corpus/$name" "$build/crashes/$name"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    nice -n 19 "$build/fuzz/tavenor_fuzz_$name" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" "fuzz/corpus/$name" &
    fuzzer=$!
    tick=$(getconf CLK_TCK)
    # libFuzzer stops on its own at a crash; otherwise an interrupt once the CPU budget is spent
    # makes it print its final statistics and exit.
    interrupted=0
    while kill -0 "$fuzzer" 2>/dev/null; do
      sleep 5
      used=$(awk '{print int(($14 + $15) / '"$tick"')}' "/proc/$fuzzer/stat" 2>/dev/null) || break
      if [ "$used" -ge "$seconds" ]; then
        kill -INT "$fuzzer"
        interrupted=1
      fi
    done
    status=0
    wait "$fuzzer" || status=$?
    # 72 is libFuzzer's exit code after an interrupt: the budget was spent without a finding.
    if [ "$interrupted" = 1 ] && [ "$status" = 72 ]; then status=0; fi
    exit "$status"
    ;;
  *)
    echo "usage: fuzz/fuzz.sh build | run <name> <seconds>" >&2
    exit 2
    ;;
esac
