#!/usr/bin/env bash
# The layering check fails for includes that run up a layer, in both spellings: planted one at a
# time into a copy of the sources, each upward include must make tools/check_layers.sh fail and
# name the file; the untouched copy passes.
# Usage: layering_test.sh REPO
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

copy() {
    rm -rf "$work/repo"
    mkdir -p "$work/repo"
    cp -r "$repo/common" "$repo/configurator" "$repo/updater" "$work/repo/"
}

copy
bash "$repo/tools/check_layers.sh" "$work/repo" >/dev/null ||
    { echo "FAIL: the untouched copy does not pass"; failures=$((failures + 1)); }

# planted FILE INCLUDE: the check must fail and name FILE.
planted() {
    copy
    printf '#include %s\n' "$2" >>"$work/repo/$1"
    if out=$(bash "$repo/tools/check_layers.sh" "$work/repo" 2>&1); then
        echo "FAIL: $2 in $1 passed the check"
        failures=$((failures + 1))
    elif [[ $out != *"$1"* ]]; then
        echo "FAIL: the check did not name $1: $out"
        failures=$((failures + 1))
    fi
}

planted configurator/shell/Settings.cpp '<app/TFQuilloneFirmWare.h>'
planted configurator/shell/Settings.cpp '"app/TFQuilloneFirmWare.h"'
planted configurator/image/USaveBincc.cpp '<update/UBoot.h>'
planted configurator/configurations/ParameterTable.h '<image/USaveBincc.h>'
planted updater/CommandLine.cpp '<shell/UComon.h>'
planted common/SerialPorts.cpp '<CommandLine.h>'

((failures == 0)) || exit 1
echo "every planted upward include was caught"
