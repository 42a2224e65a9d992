#!/bin/sh
# Installs the Debian 12 packages the suite needs that are missing. As root it calls apt-get
# directly, otherwise through sudo.
#   scripts/install-deps.sh build   compiler, CMake, Ninja, Qt, QtKeychain (the desktop keyring)
#   scripts/install-deps.sh test    the above, Dovecot, OpenSSL, fonts, time zones, desktop-file-validate, strace,
#                                   Qt's private headers (the accessibility tests' events), Python (its
#                                   csv module reads Glimmet's exports back), clang-format (the format check),
#                                   a private D-Bus session with GNOME Keyring (the keyring tests), and
#                                   node with npm (the sign-in tests' authorization server)
#   scripts/install-deps.sh demo    the build set, the fonts, the time zones and xdg-open (the menus)
#   scripts/install-deps.sh hostile the test set and valgrind (scripts/hostile.sh)
#   scripts/install-deps.sh fuzz    the build set, clang and its libFuzzer and sanitizer runtimes,
#                                   the time zones (only scripts/fuzz.sh needs it)
set -eu

build="ca-certificates cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev \
libgl-dev libglx-dev libopengl-dev libxkbcommon-dev qt6-qpa-plugins qtkeychain-qt6-dev"
fonts="fontconfig fonts-dejavu-core fonts-liberation2"
# qt6-base-private-dev lets the accessibility tests switch Qt's platform accessibility on offscreen.
testing="tzdata dovecot-core dovecot-pop3d openssl desktop-file-utils strace qt6-base-private-dev python3 clang-format \
dbus-daemon gnome-keyring"
# Debian's node and npm, unless a node with its own npm is there already (another archive's nodejs
# conflicts with Debian's npm).
if ! command -v npm >/dev/null 2>&1; then
    testing="$testing nodejs npm"
fi
case "${1:-test}" in
    build) wanted="$build" ;;
    demo) wanted="$build $fonts tzdata xdg-utils" ;;
    test) wanted="$build $fonts $testing" ;;
    hostile) wanted="$build $fonts $testing valgrind" ;;
    fuzz) wanted="$build tzdata clang libclang-rt-14-dev" ;;
    *) echo "usage: $0 build|test|demo|hostile|fuzz" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "Missing packages:$missing. Run this as root, or install sudo." >&2
    exit 1
fi
echo "Installing:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing

# The tests run a private Dovecot of their own on 127.0.0.1. On a machine with systemd, installing
# the package also starts the system's Dovecot on every interface; when this script installed it,
# that service is stopped and disabled again.
case "$missing" in
    *dovecot-core*)
        if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled dovecot >/dev/null 2>&1; then
            echo "Stopping and disabling the system Dovecot that the package installed (the tests run their own)."
            $as_root systemctl disable --now dovecot || true
        fi
        ;;
esac
