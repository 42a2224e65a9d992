#!/bin/sh
# The round-trip benchmark: Skelby's sweep, the component's loop, Quassel's purge, Python's poplib,
# a minimal client that sends every command at once (the floor) and (where installed) Debian's mpop
# against private Dovecots on 127.0.0.1 behind a proxy that delays both directions, at round trips
# of 0, 10, 50 and 100 ms over plain POP3 and over TLS. Prints each figure, the ratios of each round,
# the least time the round trips and bytes allow and a table, then the peak memory of Skelby's and
# Quassel's processes (BENCH_MEMORY=0 leaves it out).
# Arguments: [messages] [rounds] [round trips, plain] [round trips, TLS], e.g. 20000 3 50 50
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dpkg-query -W -f='${Status}' libssl-dev 2>/dev/null | grep -q "install ok installed" ||
    { echo "libssl-dev is needed for the minimal client (apt-get install libssl-dev)" >&2; exit 1; }
scripts/build.sh
cmake --build build --target bench_roundtrip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" build/benchmarks-bin/bench_roundtrip "$@"
