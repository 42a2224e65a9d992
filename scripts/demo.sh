#!/bin/sh
# The main job: installs what is missing, builds, starts the demo POP3 server on 127.0.0.1 with a
# fresh copy of the sample mailbox, and opens Skelby on the demo account; when it closes, Glimmet
# opens on the swept log (build/bin/Skelby.log). Closing the last window stops the server.
#   scripts/demo.sh [--port N]   the demo server's port, 11110 unless given
set -eu
cd "$(dirname "$0")/.."

port=11110
while [ "$#" -gt 0 ]; do
    case "$1" in
        --port)
            port="${2:-}"
            shift 2 || shift
            ;;
        --port=*)
            port="${1#--port=}"
            shift
            ;;
        *)
            echo "usage: $0 [--port N]" >&2
            exit 2
            ;;
    esac
done
case "$port" in
    '' | *[!0-9]* | 0*) port_ok=no ;;
    *) if [ "$port" -le 65535 ]; then port_ok=yes; else port_ok=no; fi ;;
esac
if [ "$port_ok" = no ]; then
    echo "The demo's port \"$port\" is not a number from 1 to 65535." >&2
    exit 2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<EOF
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the programs cannot open their windows.
Run this from a desktop session. On a machine without one, install Debian's xvfb and xauth
and let the programs press their own buttons, since no one can press them on a virtual screen:
    apt-get update && apt-get install --no-install-recommends xvfb xauth   (as root, or with sudo)
    MAILSHELL_PROBE_TRIGGER=cmd_GO,close xvfb-run -a scripts/demo.sh
Skelby then presses GO and closes when the sweep is over, and Glimmet closes once it has loaded
the log; what the sweep found is in build/bin/Skelby.log.
EOF
    exit 1
fi
scripts/install-deps.sh demo
# Only what the demo runs: the seven programs and the demo server, not the tests.
echo "Building the seven programs and the demo server into build/bin (the tests are built by scripts/run-tests.sh)..."
scripts/build.sh --programs

# The server reads the committed .eml files at every start and keeps its deletions in memory, so
# every demo starts from the same mailbox.
build/bin/popserver --port "$port" --user demo --password demo --mailbox testing/sample-mailbox &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT INT TERM
sleep 0.5
if ! kill -0 "$server" 2>/dev/null; then
    echo "The demo server could not start on 127.0.0.1:$port (is another one running? scripts/demo.sh --port N" >&2
    echo "chooses another port)" >&2
    exit 1
fi
echo "Skelby opens on the demo account: press GO to sweep the 15 sample bounces into build/bin/Skelby.log."
build/bin/Skelby 127.0.0.1 demo demo "$port"
echo "Glimmet opens on the swept log, build/bin/Skelby.log."
build/bin/Glimmet
if [ -f build/bin/Skelby.log ]; then
    echo "build/bin/Skelby.log holds $(wc -l <build/bin/Skelby.log) records."
fi
