#!/bin/sh
# The long forms of two harnesses that the tests run in a short form:
#   - the sweeper appending to Skelby.log while Glimmet loads, saves, clears and kills it
#     (tests/files/tst_concurrentlog): SCHEDULES seeded schedules (default 5000), in batches of
#     1000 from seed MAILSHELL_CONCURRENT_FIRST (default 1); a failing seed is printed and can be
#     replayed alone with MAILSHELL_CONCURRENT_SEED=N build/tests-bin/tst_concurrentlog;
#   - secrets and access (tests/secrets/tst_secrets): ROUNDS saves of POP3.ini, test launches and
#     hand-overs (default 1000), and one login of each kind and one sign-in in Ledgrin for every
#     hundred. Its cases as another user need root (they are skipped otherwise).
# Usage: scripts/long-files-and-secrets.sh [SCHEDULES] [ROUNDS]. Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
schedules=${1:-5000}
rounds=${2:-1000}
scripts/install-deps.sh test
scripts/build.sh >/dev/null
scripts/install-test-provider.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -m 700 "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" MAILSHELL_TIME_SCALE=0.05
# Each batch is one test function; QtTest would stop one that runs past its own 5-minute limit.
export QTEST_FUNCTION_TIMEOUT=3600000

status=0
first=${MAILSHELL_CONCURRENT_FIRST:-1}
end=$((first + schedules))
while [ "$first" -lt "$end" ]; do
    batch=$((end - first < 1000 ? end - first : 1000))
    MAILSHELL_CONCURRENT_FIRST=$first MAILSHELL_CONCURRENT_ROUNDS=$batch build/tests-bin/tst_concurrentlog \
        >"$work/batch.log" 2>&1 || { cat "$work/batch.log"; status=1; }
    grep -E "QINFO|^Totals" "$work/batch.log" || true
    first=$((first + batch))
done

MAILSHELL_SECRETS_ROUNDS=$rounds build/tests-bin/tst_secrets >"$work/secrets.log" 2>&1 ||
    { cat "$work/secrets.log"; status=1; }
grep -E "QINFO|SKIP|^Totals" "$work/secrets.log" || true
exit $status
