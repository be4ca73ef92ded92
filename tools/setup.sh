#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (Debian 12, run as root).
set -euo pipefail
packages=(cmake g++ clang libclang-rt-14-dev qt6-base-dev qt6-base-private-dev libpugixml-dev
          googletest libgtest-dev libgmock-dev xvfb xauth fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
