#!/usr/bin/env bash
# Set-up, release build and the benchmark table. Pass --quick for a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j "$(($(nproc) < 8 ? $(nproc) : 8))" --target zorvitane_bench
ulimit -n 65536 2>/dev/null || true
exec ./build-release/bench/zorvitane_bench "$@"
