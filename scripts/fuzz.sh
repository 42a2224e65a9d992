#!/bin/bash
# The long fuzz runs: builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang++) in build-fuzz/ and runs each named target, or all, until it has had the given CPU seconds,
# then prints per target the CPU and wall time, executions, executions per second, corpus size and
# findings. Exits non-zero when any target found something. Usage:
#   scripts/fuzz.sh [cpu-seconds-per-target] [target...]      (default: 600 s, every target)
# Targets: replyreader headerscanner gmtdates quotedrecord bouncelog accountstore words numberpattern
# settext scenario sasl bounces.
# The budget is CPU time, not wall time: on a shared machine a target gets less than a core, and the
# scenario waits on its loopback socket for about half of its wall time. A target runs in rounds of
# libFuzzer (each resuming from the corpus the last one left) until its CPU time reaches the budget.
# MAILSHELL_FUZZ_JOBS=8 runs up to eight targets at a time (default 1); MAILSHELL_FUZZ_FLAGS adds
# libFuzzer options to every run (for example -use_value_profile=1). Each target's corpus grows in
# build-fuzz/corpus/<target>/ from run to run, starting from tests/fuzz/corpus/<target>/; findings land
# in build-fuzz/findings/<target>/, the logs in build-fuzz/logs/.
set -eu

# All of it in one function, read whole before it runs: bash reads a script as it goes, so one
# edited (or checked out anew) while it runs would otherwise go on with the new text from the old offset.
main() {
    cd "$(dirname "$0")/.."
    all="replyreader headerscanner gmtdates quotedrecord bouncelog accountstore words numberpattern settext scenario sasl bounces"
    budget=${1:-600}
    [ $# -gt 0 ] && shift
    targets=${*:-$all}
    jobs=${MAILSHELL_FUZZ_JOBS:-1}

    for target in $targets; do
        [[ " $all " == *" $target "* ]] || { echo "unknown target: $target" >&2; exit 2; }
    done

    scripts/install-deps.sh fuzz
    compiler=$(command -v clang++-14 || command -v clang++)
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
        -DMAILSHELL_FUZZ=ON >/dev/null
    # Only the targets named, so that a run can start beside another one without relinking its binaries.
    # shellcheck disable=SC2046
    cmake --build build-fuzz --target $(printf 'fuzz_%s ' $targets)

    work=$(pwd)/build-fuzz
    mkdir -p "$work/logs"
    # The scenario's waits: a millisecond for the component's time limit of one second.
    export MAILSHELL_TIME_SCALE="${MAILSHELL_TIME_SCALE:-0.001}"

    # The CPU seconds (user and system) of the calling shell's finished children so far, from the account
    # that `times` wrote to the file (times runs in that shell itself: in a pipe or a command substitution
    # it would run in a subshell that has no children).
    cpu_seconds() {
        awk 'NR == 2 { split($0, t, /[ms]+/); printf "%d\n", (t[1] * 60 + t[2]) + (t[3] * 60 + t[4]) }' "$1"
    }

    run_one() {
        local target=$1 dict="" cpu=0 round=0 runs=0 found=0 wall started
        mkdir -p "$work/corpus/$target" "$work/findings/$target"
        case $target in
            replyreader | headerscanner | scenario | sasl) dict="-dict=tests/fuzz/dict/pop3.dict" ;;
            gmtdates) dict="-dict=tests/fuzz/dict/gmtdates.dict" ;;
            bounces) dict="-dict=tests/fuzz/dict/bounces.dict" ;;
        esac
        : >"$work/logs/$target.log"
        started=$(date +%s)
        touch "$work/logs/$target.start"
        while [ "$cpu" -lt "$budget" ] && [ "$found" -eq 0 ]; do
            round=$((round + 1))
            # The rest of the budget in wall seconds: at least that much CPU is still to come.
            local left=$((budget - cpu))
            [ "$left" -lt 30 ] && left=30
            echo "=== round $round: $left s, $cpu CPU seconds so far" >>"$work/logs/$target.log"
            # A finding stops the target (libFuzzer's way); its input is kept for the replay and the fix.
            # shellcheck disable=SC2086
            "$work/fuzz-bin/fuzz_$target" -max_total_time="$left" -timeout=20 -rss_limit_mb=2048 \
                -print_final_stats=1 -artifact_prefix="$work/findings/$target/" $dict ${MAILSHELL_FUZZ_FLAGS:-} \
                "$work/corpus/$target" "tests/fuzz/corpus/$target" >>"$work/logs/$target.log" 2>&1 || found=1
            times >"$work/logs/$target.times"
            cpu=$(cpu_seconds "$work/logs/$target.times")
        done
        wall=$(($(date +%s) - started))
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/logs/$target.log" | awk '{ s += $1 } END { print s + 0 }')
        echo "$cpu $wall $runs $round" >"$work/logs/$target.figures"
    }

    started=$(date +%s)
    running=0
    for target in $targets; do
        if [ "$running" -ge "$jobs" ]; then
            wait -n || true
            running=$((running - 1))
        fi
        echo "fuzzing $target for $budget CPU seconds"
        run_one "$target" &
        running=$((running + 1))
    done
    wait

    status=0
    echo
    printf '%-14s %8s %9s %12s %9s %9s %8s %9s\n' target cpu-min wall-min executions exec/s exec/cpu-s corpus findings
    for target in $targets; do
        log="$work/logs/$target.log"
        read -r cpu wall runs rounds <"$work/logs/$target.figures"
        corpus=$(find "$work/corpus/$target" -type f | wc -l)
        findings=$(find "$work/findings/$target" -type f -newer "$work/logs/$target.start" | wc -l)
        awk -v t="$target" -v c="$cpu" -v w="$wall" -v r="$runs" -v n="$corpus" -v f="$findings" 'BEGIN {
            printf "%-14s %8.2f %9.2f %12d %9d %9d %8d %9d\n", t, c / 60, w / 60, r, w ? r / w : 0, c ? r / c : 0, n, f }'
        if grep -q -E '^(==[0-9]+==ERROR|SUMMARY: )' "$log" || [ "$findings" -gt 0 ]; then
            status=1
            echo "  $target: see $log and $work/findings/$target/" >&2
        fi
    done
    echo "wall time: $(($(date +%s) - started)) s"
    exit $status
}

main "$@"
