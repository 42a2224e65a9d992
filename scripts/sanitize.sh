#!/bin/sh
# Builds the whole suite, tests included, with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test once (ctest arguments, such as -R NAME or -L interop, are passed
# on). Reports that fall inside the system libraries named in scripts/sanitize.supp are suppressed;
# every other one fails its test and is listed at the end. Exits non-zero when a test fails or any
# report was made.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh test
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAILSHELL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "${MAILSHELL_BUILD_JOBS:-6}"

supp=$root/build-asan/suppressions
reports=$root/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$supp" "$reports"
# The one suppression file holds the lines of both sanitizers; each reads only its own kinds.
grep -E '^leak:' scripts/sanitize.supp >"$supp/lsan.supp" || true
grep -E '^(alignment|bool|bounds|enum|float-cast-overflow|function|nonnull-attribute|null|object-size|pointer-overflow|return|returns-nonnull-attribute|shift|signed-integer-overflow|unreachable|vla-bound|vptr):' \
    scripts/sanitize.supp >"$supp/ubsan.supp" || true

# Every report ends its process with a failure, so the test that met it fails. The programs the
# tests start inherit these settings; their reports, which their tests may not print, also land in
# files of their own in $reports.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp:log_path=$reports/ubsan"

status=0
(cd build-asan && ctest --output-on-failure --timeout 900 -j "${MAILSHELL_TEST_JOBS:-6}" "$@") || status=$?

# ctest keeps every test's whole output, also of the tests that passed.
log=build-asan/Testing/Temporary/LastTest.log
pattern='runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)|SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer'
count=$(grep -cE "$pattern" "$log" || true)
files=$(find "$reports" -type f | sort)
if [ "$count" -gt 0 ] || [ -n "$files" ]; then
    grep -nE "$pattern" "$log" || true
    for file in $files; do
        echo "=== $file"
        cat "$file"
    done
    echo "sanitize: $count report line(s) in $log, $(echo "$files" | grep -c .) report file(s) in $reports" >&2
    status=1
else
    echo "sanitize: no sanitizer report"
fi
exit $status
