#!/bin/sh
# Builds the suite into build/ (programs in build/bin): everything, the tests included, or the
# targets named, or with --programs the seven programs and the demo server only (the main job).
#   scripts/build.sh                 everything
#   scripts/build.sh TARGET...       the targets named (the tests are configured)
#   scripts/build.sh --programs      the programs and the demo server; a new build/ is configured
#                                    without the tests, so that it needs none of the test packages
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--programs" ]; then
    # A build/ made before keeps its tests, so that the test command finds them there.
    testing=""
    [ -f build/CMakeCache.txt ] || testing="-DBUILD_TESTING=OFF"
    # shellcheck disable=SC2086
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $testing >/dev/null
    cmake --build build --target mailshell_programs
    exit 0
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
if [ "$#" -gt 0 ]; then
    cmake --build build --target "$@"
else
    cmake --build build
fi
