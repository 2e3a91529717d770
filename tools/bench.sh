#!/usr/bin/env bash
# Prints the performance table: the real program on a loopback line beside
# the C floor programs (bench/floor_*.c) in the same run, as ratios; then
# many doors on one ledger, the idle wait and the caller's line on their
# own, and the games' house edge.
#   tools/bench.sh [BUILD_DIR]        (make bench runs it)
# BENCH_IDLE_SECONDS and BENCH_KEYS shorten the run of the whole program,
# BENCH_NODES_SECONDS each set of many doors on one ledger.
set -uo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")/.." && pwd)"
export CASINO_SOURCE_DIR="$here"
status=0

run() {
  local program="$build/$1"; shift
  if [ -x "$program" ]; then
    echo
    echo "== $(basename "$program")"
    "$program" "$@" || status=1
  else
    echo "(not built: $program)"
  fi
}

run bench_door_bench --casino "$build/casino" --data "$here/data" \
    --floor-door "$build/bench_floor_door" --floor-hello "$build/bench_floor_hello" \
    --idle "${BENCH_IDLE_SECONDS:-30}" --keys "${BENCH_KEYS:-1000}"
run bench_nodes_bench --casino "$build/casino" --data "$here/data" --seconds "${BENCH_NODES_SECONDS:-5}"
run bench_idle_bench
run bench_line_bench
run bench_console_draw_bench
run bench_house_edge
exit $status
