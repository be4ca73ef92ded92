#!/usr/bin/env bash
# The layering check fails for includes that run up a layer, in both spellings: planted into a
# copy of the sources (the unchanged sources pass, which the test "layering" shows), each upward
# include must make tools/check_layers.sh fail and be named with its file and line.
# Usage: layering_test.sh REPO
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$repo/common" "$repo/configurator" "$repo/updater" "$work/"

plants=(
    'configurator/shell/Settings.cpp <app/TFQuilloneFirmWare.h>'
    'configurator/shell/Files.cpp "app/TFQuilloneFirmWare.h"'
    'configurator/image/USaveBincc.cpp <update/UBoot.h>'
    'configurator/configurations/ParameterTable.h <image/USaveBincc.h>'
    'updater/CommandLine.cpp <update/UComon.h>'
    'updater/BatchRun.cpp "app/StationCommand.h"'
    'configurator/update/UComon.cpp "UpdateSequence.h"'
    'common/SerialPorts.cpp <CommandLine.h>'
)
declare -A line_of
for plant in "${plants[@]}"; do
    read -r file include <<<"$plant"
    printf '#include %s\n' "$include" >>"$work/$file"
    line_of[$file]=$(wc -l <"$work/$file")
done

if out=$(bash "$repo/tools/check_layers.sh" "$work" 2>&1); then
    echo "FAIL: the check passed with upward includes planted"
    exit 1
fi
failures=0
for file in "${!line_of[@]}"; do
    [[ $out == *"$file:${line_of[$file]}:"* ]] ||
        { echo "FAIL: the check did not name $file:${line_of[$file]}"; failures=$((failures + 1)); }
done
((failures == 0)) || { echo "$out"; exit 1; }
echo "all ${#plants[@]} planted upward includes were caught"
