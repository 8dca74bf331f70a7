#!/usr/bin/env bash
# The whole suite N times (default 5) with every core kept busy by a CPU hog.
#   scripts/stress-test.sh [N [DIR [OPTION...]]]
# builds in DIR (default build/) as scripts/test.sh does, with its options (--werror, --type ...).
# Reports each failing test with its output; exits non-zero if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
DIR=${2:-build}
shift $(($# < 2 ? $# : 2))
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "stress-test.sh: N must be a positive number, got '$RUNS'" >&2; exit 2; }
JOBS=$(nproc)

# Set-up and build as the test command does.
bash scripts/test.sh --build-only "$@" "$DIR"

LOGS=$(mktemp -d)
HOG=""
cleanup() {
    if [[ -n "$HOG" ]]; then
        kill "$HOG" 2>/dev/null || true
        wait "$HOG" 2>/dev/null || true
    fi
    rm -rf "$LOGS"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

stress-ng --cpu "$JOBS" --timeout 0 --quiet &
HOG=$!

FAILED_RUNS=0
for ((I = 1; I <= RUNS; I++)); do
    START=$SECONDS
    LOG="$LOGS/run$I.log"
    if ctest --test-dir "$DIR" --output-on-failure -j "$JOBS" --timeout 300 >"$LOG" 2>&1; then
        echo "stress run $I/$RUNS: passed ($((SECONDS - START)) s)"
    else
        FAILED_RUNS=$((FAILED_RUNS + 1))
        echo "stress run $I/$RUNS: FAILED ($((SECONDS - START)) s)"
        # The failing tests, then the output ctest kept of each.
        sed -n '/The following tests FAILED/,$p' "$LOG"
        awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+:/ { show = ($0 ~ /\*\*\*|Exception/) } show' "$LOG"
    fi
done
echo "stress: $((RUNS - FAILED_RUNS)) of $RUNS runs passed with $JOBS CPU hogs"
((FAILED_RUNS == 0))
