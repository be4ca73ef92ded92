#!/usr/bin/env bash
# Sets up, builds with clang, AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz
# targets, and runs every test with ctest, as many at a time as the machine has cores (tests that
# must run alone say so in their CMake properties).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DQUILLON_SANITIZE=ON -DQUILLON_FUZZ=ON -DQUILLON_WERROR=ON
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)"
