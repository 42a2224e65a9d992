#!/bin/sh
# The bounce reader measured on real bounces: without arguments, fetches the two public corpora the
# README names (Debian's python3-flufl.bounce, LGPL-3, and npm's baunsu, MIT: their sample messages
# only) into build/bounce-corpus/ and prints, against tests/bounces/corpus-labels.tsv, the share of
# messages with a recipient found, with the kind a reader gives, with the status code they state,
# and the misses; then how many read the same at each line budget as whole. With folders (or
# files) given, measures those instead:
#   scripts/bounce-corpus.sh [--labels FILE] [--budget N] [FOLDER...]
#   scripts/bounce-corpus.sh --budgets FOLDER...
#   scripts/bounce-corpus.sh --rows FOLDER...          (one line per row: what the reader found)
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh bounce_measure >/dev/null
measure=build/tests-bin/bounce_measure
if [ "$#" -eq 0 ]; then
    corpus=build/bounce-corpus
    if [ ! -d "$corpus/flufl" ] || [ ! -d "$corpus/baunsu" ]; then
        rm -rf "$corpus" && mkdir -p "$corpus/fetch" "$corpus/flufl" "$corpus/baunsu"
        (cd "$corpus/fetch" && apt-get download python3-flufl.bounce >/dev/null &&
            dpkg-deb -x python3-flufl.bounce_*.deb deb &&
            npm pack baunsu@0.2.3 --silent >/dev/null && tar xzf baunsu-0.2.3.tgz)
        cp "$corpus"/fetch/deb/usr/lib/python3/dist-packages/flufl/bounce/tests/data/*.txt "$corpus/flufl/"
        cp "$corpus"/fetch/package/tests/emails/*.txt "$corpus/baunsu/"
        rm -rf "$corpus/fetch"
    fi
    "$measure" --labels tests/bounces/corpus-labels.tsv "$corpus/flufl" "$corpus/baunsu"
    "$measure" --budgets "$corpus/flufl" "$corpus/baunsu"
    exit 0
fi
if [ "$1" = "--rows" ]; then
    shift
    exec "$measure" "$@"
fi
exec "$measure" "$@"
