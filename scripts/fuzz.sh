#!/bin/sh
# The long fuzz runs: builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang++) in build-fuzz/ and runs each named target, or all, for the given seconds, then prints per
# target the executions, executions per second, corpus size and findings. Exits non-zero when any
# target found something. Usage:
#   scripts/fuzz.sh [seconds-per-target] [target...]      (default: 600 s, every target)
# Targets: replyreader headerscanner gmtdates quotedrecord words numberpattern settext scenario.
# MAILSHELL_FUZZ_JOBS=2 runs two targets at a time (default 1). Each target's corpus grows in
# build-fuzz/corpus/<target>/ from run to run, starting from tests/fuzz/corpus/<target>/; findings land
# in build-fuzz/findings/<target>/, the logs in build-fuzz/logs/.
set -eu
cd "$(dirname "$0")/.."
all="replyreader headerscanner gmtdates quotedrecord words numberpattern settext scenario"
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-$all}
jobs=${MAILSHELL_FUZZ_JOBS:-1}

scripts/install-deps.sh fuzz
compiler=$(command -v clang++-14 || command -v clang++)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DMAILSHELL_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_all

work=$(pwd)/build-fuzz
mkdir -p "$work/logs"
# The scenario's waits: a millisecond for the component's time limit of one second.
export MAILSHELL_TIME_SCALE="${MAILSHELL_TIME_SCALE:-0.001}"

run_one() {
    target=$1
    for known in $all; do [ "$known" = "$target" ] && break; done
    [ "$known" = "$target" ] || { echo "unknown target: $target" >&2; return 2; }
    mkdir -p "$work/corpus/$target" "$work/findings/$target"
    dict=""
    case $target in
        replyreader | headerscanner | scenario) dict="-dict=tests/fuzz/dict/pop3.dict" ;;
        gmtdates) dict="-dict=tests/fuzz/dict/gmtdates.dict" ;;
    esac
    touch "$work/logs/$target.start"
    # A finding stops the target (libFuzzer's way); its input is kept for the replay and the fix.
    # shellcheck disable=SC2086
    "$work/fuzz-bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/findings/$target/" $dict \
        "$work/corpus/$target" "tests/fuzz/corpus/$target" >"$work/logs/$target.log" 2>&1 || true
    # The CPU time of the run (user and system), from the shell's account of its children.
    # (times itself writes the file: in a pipe it would run in a subshell that has no children.)
    times >"$work/logs/$target.times"
    awk 'NR == 2 { split($0, t, /[ms]+/); print (t[1] * 60 + t[2]) + (t[3] * 60 + t[4]) }' \
        "$work/logs/$target.times" >"$work/logs/$target.cpu"
}

started=$(date +%s)
running=0
for target in $targets; do
    echo "fuzzing $target for $seconds s"
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

status=0
echo
printf '%-14s %8s %12s %9s %8s %9s\n' target cpu-min executions exec/s corpus findings
for target in $targets; do
    log="$work/logs/$target.log"
    stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
    runs=$(stat number_of_executed_units)
    rate=$(stat average_exec_per_sec)
    minutes=$(awk '{ printf "%.2f", $1 / 60 }' "$work/logs/$target.cpu")
    corpus=$(find "$work/corpus/$target" -type f | wc -l)
    findings=$(find "$work/findings/$target" -type f -newer "$work/logs/$target.start" | wc -l)
    printf '%-14s %8s %12s %9s %8s %9s\n' "$target" "$minutes" "${runs:-?}" "${rate:-?}" "$corpus" "$findings"
    if grep -q -E '^(==[0-9]+==ERROR|SUMMARY: )' "$log" || [ "$findings" -gt 0 ]; then
        status=1
        echo "  $target: see $log and $work/findings/$target/" >&2
    fi
done
echo "wall time: $(($(date +%s) - started)) s"
exit $status
