#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (Debian 12, run as root).
set -euo pipefail
# MinGW (posix threads) builds the Windows flasher; wine64 runs it in the tests, and the wine
# package puts the wine command on the path.
packages=(cmake g++ clang libclang-rt-14-dev qt6-base-dev qt6-base-private-dev libpugixml-dev
          googletest libgtest-dev libgmock-dev xvfb xauth fonts-dejavu-core
          # a window manager on Xvfb, driven by xdotool: minimise and restore in window tests
          openbox xdotool
          # the walkthrough's pictures: the Xvfb framebuffer to PNG
          netpbm
          g++-mingw-w64-x86-64-posix wine wine64
          # the install and package tests: CPack's DEB generator, the validators
          dpkg-dev file desktop-file-utils appstream lintian
          # the manual pages (made from --help) and the bash completion (and its test)
          help2man man-db bash-completion)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
