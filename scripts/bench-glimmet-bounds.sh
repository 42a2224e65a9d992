#!/bin/sh
# Glimmet's Load on logs that a crash or a hostile mail can leave, against its memory bound: a log
# of 2 GiB of zero bytes, a log of one record whose subject is 100 MB long, and an ordinary log of
# 200,000 records. For each, one program start (offscreen) loads the log where it lies and prints
# the seconds of the Load and the peak resident memory of the whole process; an empty log gives the
# program's own memory. Exits non-zero when a Load keeps more than three times the log's size plus
# the program's own memory. Needs about 2.2 GB free under /tmp (MAILSHELL_BENCH_TMP chooses another
# folder); every log is deleted at the end.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed" ||
    { echo "libbenchmark-dev is needed (apt-get install libbenchmark-dev)" >&2; exit 1; }
scripts/build.sh bench_glimmet_load >/dev/null
bench=build/benchmarks-bin/bench_glimmet_load
work=$(mktemp -d "${MAILSHELL_BENCH_TMP:-/tmp}/glimmet-bounds.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
[ "$free_kb" -gt 2300000 ] || { echo "not enough room in $work for a 2 GiB log" >&2; exit 1; }

run() { # name: prints records, seconds, peak MiB of loading $work/$1/Skelby.log
    "$bench" --program "$work/$1/Skelby.log" 2>/dev/null
}
for name in empty zeros line records; do mkdir "$work/$name"; done
: >"$work/empty/Skelby.log"
head -c 2147483648 /dev/zero >"$work/zeros/Skelby.log"
/usr/bin/python3 - "$work/line/Skelby.log" <<'LINE'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b'"1"," 1 234","' + b"S" * 100_000_000 + b'","Mon, 22 May 2000 10:00:00 +0200","a@example.net",'
            b'"b@example.net","c@example.net","Inner subject","12"\r\n')
LINE
/usr/bin/python3 benchmarks/make_bounce_log.py 200000 "$work/records/Skelby.log"

set -- $(run empty)
own=$3
printf '%-32s %10s %9s %9s %9s %9s\n' log size_MiB records load_s peak_MiB bound_MiB
printf '%-32s %10s %9s %9s %9s %9s\n' "empty (the program's own)" 0 "$1" "$2" "$3" -
status=0
for name in zeros line records; do
    case $name in
    zeros) what="2 GiB of zero bytes" ;;
    line) what="one 100 MB line" ;;
    records) what="200,000 records" ;;
    esac
    size=$(awk -v b="$(stat -c %s "$work/$name/Skelby.log")" 'BEGIN { printf "%.1f", b / 1048576 }')
    set -- $(run "$name")
    bound=$(awk -v s="$size" -v o="$own" 'BEGIN { printf "%.1f", 3 * s + o }')
    printf '%-32s %10s %9s %9s %9s %9s\n' "$what" "$size" "$1" "$2" "$3" "$bound"
    awk -v m="$3" -v b="$bound" 'BEGIN { exit !(m <= b) }' || { echo "$what: over the bound" >&2; status=1; }
    rm -f "$work/$name/Skelby.log"
done
exit $status
