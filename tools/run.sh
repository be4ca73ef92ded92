#!/usr/bin/env bash
# Sets up, builds and starts the configurator from its staged program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
cmake --build build/release -j"$(nproc)"
exec build/release/program/Quillon_Ethernet_DeviceNetSlave
