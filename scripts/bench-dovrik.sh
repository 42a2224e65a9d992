#!/bin/sh
# Dovrik's benchmark: downloads one large message (20 MB and 100 MB unless other sizes in MB are
# given) from a private Dovecot on 127.0.0.1 with the real window (offscreen), against a bare
# component loop retrieving the same message in the same run, and prints the times, their ratio
# and the peak memory of each. Arguments: [megabytes ...] [--rounds N].
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
cmake --build build --target bench_dovrik
exec build/benchmarks-bin/bench_dovrik "$@"
