#!/bin/sh
# The whole kill-point loop: Skelby, Dovrik, Quassel and Glimmet's Save, each killed with SIGKILL at
# every one of its own file and POP3-socket calls and given ENOSPC and EIO at every write (EIO at
# every sync, both at every rename), through strace. The CI run replays a few points per program;
# this runs them all, in SHARDS parallel processes (default 4). Prints the points of each program,
# the figures and every failure. Arguments: [program,...] (default: all four).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
cmake --build build --target tst_killpoints
shards="${SHARDS:-4}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
i=0
pids=""
while [ "$i" -lt "$shards" ]; do
    mkdir -m 700 "$out/runtime$i"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$out/runtime$i" KILLPOINTS_FULL=1 KILLPOINTS_SHARD="$i/$shards" \
        KILLPOINTS_PROGRAMS="${1:-}" KILLPOINTS_REPORT="$out/report$i.txt" \
        build/tests-bin/tst_killpoints >"$out/log$i.txt" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
done
status=0
for pid in $pids; do
    wait "$pid" || status=1
done
cat "$out"/report*.txt
# The figures over all shards.
awk '/cases run/ { sub(":", "", $1); c[$1] += $2; p[$1] += $5; h[$1] += $7; f[$1] += $10; l[$1] += $12 }
     END { for (k in c) { printf "%s: %d cases, %d passed, %d not hit, %d failed, %d left a partial or temporary file\n", k, c[k], p[k], h[k], f[k], l[k]; tc += c[k]; tf += f[k] }
           printf "all: %d cases, %d failed\n", tc, tf }' "$out"/report*.txt
[ "$status" -eq 0 ] || { echo "killpoints: failures (see above)"; grep -h "FAIL" "$out"/log*.txt | head -50; }
exit "$status"
