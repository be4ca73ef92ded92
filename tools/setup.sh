#!/usr/bin/env bash
# Installs the Debian packages that are missing (Debian 12, run as root).
#   tools/setup.sh           what building and running the programs need (tools/run.sh)
#   tools/setup.sh --tests   that, and what the tests need besides (tools/test.sh)
set -euo pipefail
# Building and running: the compiler, Qt (its development package brings the window-system
# plugins), pugixml, help2man for the manual pages the build makes, and a font for the window.
packages=(cmake g++ qt6-base-dev libpugixml-dev help2man fonts-dejavu-core)
if [[ ${1-} == --tests ]]; then
    packages+=(
        # clang with its sanitizer and fuzzer run-time, Qt's private headers (a dialog test
        # sends window-system events), GoogleTest
        clang libclang-rt-14-dev qt6-base-private-dev googletest libgtest-dev libgmock-dev
        # a display for the pictures and window tests, and a window manager on it, driven by
        # xdotool: minimise and restore in window tests
        xvfb xauth openbox xdotool
        # the walkthrough's pictures: the Xvfb framebuffer to PNG
        netpbm
        # MinGW (posix threads) builds the Windows flasher; wine64 runs it in the tests, and the
        # wine package puts the wine command on the path
        g++-mingw-w64-x86-64-posix wine wine64
        # the install and package tests: CPack's DEB generator, the validators, man to render
        # the manual pages, bash-completion for the completion's test
        dpkg-dev file desktop-file-utils appstream lintian man-db bash-completion)
elif (($#)); then
    echo "usage: tools/setup.sh [--tests]" >&2
    exit 2
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
