#!/usr/bin/env bash
# The layering check fails for includes that run up a layer, in both spellings: planted into a
# copy of the sources (the unchanged sources pass, which the test "layering" shows), each upward
# include must make tools/check_layers.sh fail and be named with its file and line.
# Usage: layering_test.sh REPO
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$repo/common" "$repo/protocol" "$repo/link" "$repo/engine" "$repo/configurator" "$repo/updater" \
    "$repo/simulator" "$work/"

plants=(
    'configurator/shell/Settings.cpp <app/TFQuilloneFirmWare.h>'
    'configurator/shell/Files.cpp "app/TFQuilloneFirmWare.h"'
    'configurator/image/USaveBincc.cpp <update/UBoot.h>'
    'configurator/configurations/ParameterTable.h <image/USaveBincc.h>'
    'updater/CommandLine.cpp <update/UComon.h>'
    'updater/BatchRun.cpp "app/StationCommand.h"'
    'configurator/update/UComon.cpp "UpdateSequence.h"'
    'common/SerialPorts.cpp <CommandLine.h>'
    'simulator/MemoryImage.cpp "app/StationPort.h"'
    'simulator/SimulatorProgram.cpp <update/UComon.h>'
    'link/TcpTransport.cpp "NetBootSimulator.h"'
    'protocol/Report.cpp "arm_usb.h"'
    'link/NetSocket.cpp <Runner.h>'
    'engine/Runner.cpp "UpdateSequence.h"'
    'simulator/BootSimulator.cpp "Runner.h"'
    'configurator/update/UBoot.cpp "JobDevice.h"'
    'configurator/app/StationPort.cpp "BootSimulator.h"'
)
declare -A line_of
for plant in "${plants[@]}"; do
    read -r file include <<<"$plant"
    printf '#include %s\n' "$include" >>"$work/$file"
    line_of[$file]=$(wc -l <"$work/$file")
done

# A source file in a folder the layers do not name is caught too.
mkdir -p "$work/stray"
printf '#include "ExitCodes.h"\n' >"$work/stray/Loose.cpp"
line_of[stray/Loose.cpp]=""

if out=$(bash "$repo/tools/check_layers.sh" "$work" 2>&1); then
    echo "FAIL: the check passed with upward includes planted"
    exit 1
fi
failures=0
for file in "${!line_of[@]}"; do
    named=$file${line_of[$file]:+:${line_of[$file]}}
    [[ $out == *"$named:"* ]] ||
        { echo "FAIL: the check did not name $named"; failures=$((failures + 1)); }
done
((failures == 0)) || { echo "$out"; exit 1; }
echo "all ${#plants[@]} planted upward includes and the stray folder were caught"
