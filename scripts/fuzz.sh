#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz/ and runs
# each for SECONDS (default 30), all at once, on its seed corpus.
#   scripts/fuzz.sh [SECONDS] [NAME...]     NAME: e.g. fuzz_utf8 (default: all)
#   ZV_FUZZ_ARGS="-fork=1 -ignore_crashes=1"   more libFuzzer arguments
#   ZV_FUZZ_DIR=DIR                            build folder (default build-fuzz)
# The corpus a run grows and any failing input go to build-fuzz/run/<name>/;
# the seed corpora under fuzz/corpus/ are not changed. Prints executions and
# coverage per harness; exits non-zero when any harness found a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
shift || true
DIR=${ZV_FUZZ_DIR:-build-fuzz}
bash scripts/deps.sh
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZV_FUZZ=ON \
    -DZV_BUILD_TESTS=OFF -DZV_WERROR=ON >/dev/null
JOBS=$(nproc)
((JOBS > 8)) && JOBS=8
cmake --build "$DIR" -j "$JOBS" --target zv_fuzzers
NAMES=("$@")
if ((${#NAMES[@]} == 0)); then
    for f in fuzz/fuzz_*.cpp; do NAMES+=("$(basename "$f" .cpp)"); done
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
read -r -a EXTRA <<<"${ZV_FUZZ_ARGS:-}"
for name in "${NAMES[@]}"; do
    run="$DIR/run/$name"
    rm -rf "$run/artifacts"
    mkdir -p "$run/corpus" "$run/artifacts"
    "$DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
        "${EXTRA[@]}" "$run/corpus" "fuzz/corpus/${name#fuzz_}" >"$run/log" 2>&1 &
done
FAILED=0
wait || true
printf '%-20s %12s %8s %8s  %s\n' harness executions cov ft result
for name in "${NAMES[@]}"; do
    run="$DIR/run/$name"
    execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/log" | tail -1 | awk '{print $2}' || true)
    last=$(grep -E '^#[0-9]+' "$run/log" | grep 'cov:' | tail -1 || true)
    [[ -z "$execs" && -n "$last" ]] && execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
    cov=$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{print $2}' || true)
    ft=$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{print $2}' || true)
    found=$(find "$run/artifacts" -type f | wc -l)
    result=ok
    if ((found > 0)) || grep -qE '^==[0-9]+==ERROR|property failed|deadly signal' "$run/log"; then
        result="FAILED: $found input(s) in $run/artifacts, log $run/log"
        FAILED=1
    fi
    printf '%-20s %12s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$FAILED"
