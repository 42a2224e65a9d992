#!/bin/sh
# Installs what is missing, builds, and runs every test. Exits non-zero when anything fails.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
scripts/install-test-provider.sh
cd build
ctest --output-on-failure --timeout 600 -j "$(nproc)"
