#!/bin/sh
# Installs the tests' OAuth 2.0 authorization server (tests/support/oidc: oidc-provider from npm, at
# the exact versions of its lockfile) into build/test-provider, where the sign-in tests start it.
# Needs node and npm (scripts/install-deps.sh test). Does nothing when the installed lockfile is
# the committed one.
set -eu
cd "$(dirname "$0")/.."
source=tests/support/oidc
target=build/test-provider
mkdir -p "$target"
cp "$source/server.js" "$target/server.js"
if [ -d "$target/node_modules" ] && cmp -s "$source/package-lock.json" "$target/package-lock.json"; then
    exit 0
fi
cp "$source/package.json" "$source/package-lock.json" "$target/"
echo "Installing the tests' authorization server (npm ci in $target)"
# npm trusts the system's certificate store, as apt and git do, so that a machine whose network
# reaches the registry through an authority of its own (trusted in that store) installs it too.
set --
[ -r /etc/ssl/certs/ca-certificates.crt ] && set -- --cafile=/etc/ssl/certs/ca-certificates.crt
(cd "$target" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error "$@")
