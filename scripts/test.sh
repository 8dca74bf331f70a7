#!/usr/bin/env bash
# Set-up, build and the whole test suite.
#   scripts/test.sh                      normal build in build/
#   scripts/test.sh --sanitize S DIR     build with -fsanitize=S in DIR
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZE=""
DIR=build
if [[ "${1:-}" == "--sanitize" ]]; then
    SANITIZE="$2"
    DIR="$3"
fi
bash scripts/deps.sh
JOBS=$(nproc)
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE="$SANITIZE" >/dev/null
cmake --build "$DIR" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
RUN=()
# ThreadSanitizer cannot map its shadow memory under some address-space randomisation settings.
if [[ "$SANITIZE" == *thread* ]] && setarch "$(uname -m)" -R true 2>/dev/null; then
    RUN=(setarch "$(uname -m)" -R)
fi
"${RUN[@]}" ctest --test-dir "$DIR" --output-on-failure -j "$JOBS" --timeout 300
