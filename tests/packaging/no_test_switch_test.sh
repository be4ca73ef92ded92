#!/usr/bin/env bash
# The shipped programs read no test switch: none of the names of the test programs' variables is
# in their bytes (`strings`), while the test programs, built from the same code, carry them (so
# that the search is shown to find them where they are).
# Usage: no_test_switch_test.sh "SHIPPED..." "TEST_PROGRAMS..." (missing files are skipped, as a
# Windows build is only there with MinGW).
set -euo pipefail
read -r -a shipped <<<"$1"
read -r -a test_programs <<<"$2"
names=(SER52816_TEST_MODE SER52816_DEVICE_FOLDER SER52816_SYS_FOLDER QUILLON_TEST_STEPS)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checked=0
for program in "${shipped[@]}"; do
    [[ -f $program ]] || { echo "not built: $program"; continue; }
    checked=$((checked + 1))
    strings -a "$program" >"$work/strings"
    for name in "${names[@]}"; do
        if grep -q "$name" "$work/strings"; then
            echo "FAIL: $program holds $name"
            failures=$((failures + 1))
        fi
    done
done
for program in "${test_programs[@]}"; do
    [[ -f $program ]] || { echo "not built: $program"; continue; }
    strings -a "$program" >"$work/strings"
    grep -q SER52816_TEST_MODE "$work/strings" ||
        { echo "FAIL: the search finds nothing in the test program $program"; failures=$((failures + 1)); }
done
((checked >= 2)) || { echo "FAIL: only $checked shipped program(s) found"; exit 1; }
((failures == 0)) || exit 1
echo "no test switch in ${checked} shipped program(s)"
