#!/bin/sh
# Skelby's benchmark: sweeps 2,000 small bounces on a private Dovecot on 127.0.0.1 with the real
# window (offscreen), with the bare component doing the same TOP/DELE/QUIT sequence, and with
# Python's poplib, and prints the three figures and their ratios. Arguments: [messages] [rounds].
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
cmake --build build --target bench_skelby
exec build/benchmarks-bin/bench_skelby "$@"
