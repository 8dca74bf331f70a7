#!/usr/bin/env bash
# Set-up, build and the whole test suite.
#   scripts/test.sh                        RelWithDebInfo build in build/
#   scripts/test.sh [options] [DIR]        build in DIR (default build/)
#     --sanitize S    build with -fsanitize=S (address,undefined or thread)
#     --type T        CMake build type (default RelWithDebInfo)
#     --cxx C         C++ compiler (default c++)
#     --werror        treat warnings as errors
#     --cmake ARG     one more argument for CMake (may be repeated)
#     --build-only    build, run no test
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZE=""
TYPE=RelWithDebInfo
CXX_COMPILER=""
WERROR=OFF
EXTRA=()
DIR=build
BUILD_ONLY=0
while (($#)); do
    case "$1" in
    --sanitize) SANITIZE="$2"; shift 2 ;;
    --type) TYPE="$2"; shift 2 ;;
    --cxx) CXX_COMPILER="$2"; shift 2 ;;
    --werror) WERROR=ON; shift ;;
    --cmake) EXTRA+=("$2"); shift 2 ;;
    --build-only) BUILD_ONLY=1; shift ;;
    -*) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    *) DIR="$1"; shift ;;
    esac
done
bash scripts/deps.sh
JOBS=$(nproc)
ARGS=(-DCMAKE_BUILD_TYPE="$TYPE" -DZV_SANITIZE="$SANITIZE" -DZV_WERROR="$WERROR")
[[ -n "$CXX_COMPILER" ]] && ARGS+=(-DCMAKE_CXX_COMPILER="$CXX_COMPILER")
cmake -S . -B "$DIR" -G Ninja "${ARGS[@]}" "${EXTRA[@]}" >/dev/null
cmake --build "$DIR" -j "$JOBS"
((BUILD_ONLY)) && exit 0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
RUN=()
# ThreadSanitizer cannot map its shadow memory under some address-space randomisation settings.
if [[ "$SANITIZE" == *thread* ]] && setarch "$(uname -m)" -R true 2>/dev/null; then
    RUN=(setarch "$(uname -m)" -R)
fi
"${RUN[@]}" ctest --test-dir "$DIR" --output-on-failure -j "$JOBS" --timeout 300
