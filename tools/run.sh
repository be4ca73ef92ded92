#!/usr/bin/env bash
# Installs what building and running need (not the tests' tools: tools/test.sh adds those),
# builds without the tests and starts the configurator from its staged program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
cmake --build build/release -j"$(nproc)"
exec build/release/program/Quillon_Ethernet_DeviceNetSlave
