#!/bin/sh
# Glimmet's Load on large logs against the same work in Python (csv + email.utils), in one run:
# logs of 32,766 and 200,000 realistic records; for each, one program start (seconds of the Load,
# peak resident memory of the whole process) and the Python reading, then the repeated Load.
# Exits non-zero when Glimmet is not faster than Python or breaks the 0.5 s / 150 MB target.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed" ||
    { echo "libbenchmark-dev is needed (apt-get install libbenchmark-dev)" >&2; exit 1; }
scripts/build.sh >/dev/null
bench=build/benchmarks-bin/bench_glimmet_load
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"

status=0
printf '%-9s %-8s %-10s %-9s %-10s %-9s\n' records size glimmet_s glimmet_MB python_s python_MB
for count in 32766 200000; do
    log="$work/$count.log"
    /usr/bin/python3 benchmarks/make_bounce_log.py "$count" "$log"
    set -- $("$bench" --program "$log" 2>/dev/null)
    g_records=$1 g_seconds=$2 g_mib=$3
    set -- $(/usr/bin/python3 benchmarks/python_load.py "$log")
    p_seconds=$2 p_mib=$3
    printf '%-9s %-8s %-10s %-9s %-10s %-9s\n' "$g_records" "$(du -m "$log" | cut -f1)M" "$g_seconds" "$g_mib" \
        "$p_seconds" "$p_mib"
    awk -v g="$g_seconds" -v p="$p_seconds" 'BEGIN { exit !(g < p) }' || { echo "slower than Python" >&2; status=1; }
    if [ "$count" -eq 32766 ]; then
        awk -v g="$g_seconds" -v m="$g_mib" 'BEGIN { exit !(g <= 0.5 && m <= 150) }' ||
            { echo "over 0.5 s or 150 MB" >&2; status=1; }
    fi
done
echo
"$bench" --benchmark_min_time=2 "$work/32766.log" "$work/200000.log" 2>/dev/null
exit $status
