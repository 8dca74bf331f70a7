#!/usr/bin/env bash
# Soak: runs the executable (echo service, --framing) under the load of
# scripts/soak_load.py for SECONDS (default 60) and prints its table.
#   scripts/soak.sh [SECONDS] [BUILD_DIR]      BUILD_DIR default build/
#   ZV_SOAK_RSS_MB=N   peak RSS bound in MB (default 512; 1536 for a sanitizer build,
#                      which runs with a 16 MB address-sanitizer quarantine)
# Fails when an echo of an accepted connection is lost or goes to another
# client, when peak RSS passes the bound, or when descriptors and threads do
# not come back to their start after the load.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_LOAD=${1:-60}
DIR=${2:-build}
BIN="$DIR/app/zorvitane"
if [[ ! -x "$BIN" ]]; then
    echo "soak: $BIN not found; build it first (bash scripts/test.sh, or cmake --build $DIR --target zorvitane)" >&2
    exit 2
fi
BOUND=${ZV_SOAK_RSS_MB:-512}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
if grep -q '^ZV_SANITIZE:STRING=.\+' "$DIR/CMakeCache.txt" 2>/dev/null; then
    # The address sanitizer keeps freed blocks (256 MB by default) in
    # quarantine, which would count as the server's own memory: a smaller one.
    ASAN_OPTIONS+=":quarantine_size_mb=16:thread_local_quarantine_size_kb=256"
    if [[ -z "${ZV_SOAK_RSS_MB:-}" ]]; then
        BOUND=1536 # the sanitizers' shadow memory and redzones
    fi
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

free_port() {
    python3 -c "import socket,sys; s=socket.socket(socket.AF_INET, getattr(socket, sys.argv[1])); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])" "$1"
}
TCP_PORT=$(free_port SOCK_STREAM)
UDP_PORT=$(free_port SOCK_DGRAM)
LOG=$(mktemp /tmp/zv-soak.XXXXXX)
# The executable prints every message; only its errors are kept.
"$BIN" --framing --tcp "127.0.0.1:$TCP_PORT" --udp "127.0.0.1:$UDP_PORT" >/dev/null 2>"$LOG" &
PID=$!
cleanup() { kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1).close()" "$TCP_PORT" 2>/dev/null; then
        break
    fi
    kill -0 "$PID" 2>/dev/null || { echo "soak: the executable did not start:" >&2; cat "$LOG" >&2; exit 2; }
    sleep 0.1
done
echo "soak: $BIN (pid $PID) TCP $TCP_PORT UDP $UDP_PORT, $SECONDS_LOAD s of load, RSS bound $BOUND MB"
STATUS=0
python3 scripts/soak_load.py "$PID" "$TCP_PORT" "$UDP_PORT" "$SECONDS_LOAD" "$BOUND" || STATUS=$?
# SIGTERM: the executable stops its servers and exits within its stop time.
START=$EPOCHREALTIME
kill -TERM "$PID" 2>/dev/null || true
EXIT=0
wait "$PID" || EXIT=$?
trap - EXIT
echo "soak: SIGTERM to exit $(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$START" "$EPOCHREALTIME") s, exit status $EXIT"
if ((EXIT != 0)); then
    echo "soak: FAILED: the executable exited with $EXIT" >&2
    tail -20 "$LOG" >&2
    STATUS=1
fi
rm -f "$LOG"
exit "$STATUS"
