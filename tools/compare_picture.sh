#!/usr/bin/env bash
# Makes docs/walkthrough-compare.png anew: a real screenshot of the configurator's Step 4 against
# quillon-simulator (listed as SIM1): the Read Device dialog and the comparison window after a
# reading with the firmware check, on a private X server (Xvfb with openbox). The unit is first
# given a configuration that differs from the open one in two values, and the firmware in MASTER.
# Usage: tools/compare_picture.sh [BUILD_DIR [OUT.png]]
# Needs xvfb, openbox, xdotool and netpbm (see picture_session.sh); BUILD_DIR (default
# build/test) has the programs, the language folder, program/quillon-simulator and
# tests/app/quillon_test_steps built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/test}")
out=$(realpath -m "${2:-docs/walkthrough-compare.png}")
source tools/picture_session.sh

# The unit is given the firmware and a configuration of its own (another node ID and baud rate).
start_simulator
"$program/Quillon_Ethernet_DeviceNetSlave" --build-bank "$program/PROJECTS/Plant 1" \
    --set DeviceNet_ID=33 --set DeviceNet_Baud=250K --out "$work/unit" >/dev/null
"$program/Ser_52816_Update" --batch --port "$pty" --firmware "$program/MASTER/sim52816.sim" \
    --config "$work/unit/bank.bin" >/dev/null 2>&1

start_screen 1000x760
"$program/Quillon_Ethernet_DeviceNetSlave" >"$work/configurator.log" 2>&1 &
pids+=($!)

main=$(window 'Configurator DU52816')
xdotool windowmove --sync "$main" 10 10
sleep 1
# Step 4, "Read Device", by its key; the rest of the dialog by its keys too: the serial link,
# the port list (the simulator's entry comes first, before the machine's own ports), what to read.
xdotool windowactivate --sync "$main" key alt+r
dialog=$(window 'Read Device')
xdotool windowmove --sync "$dialog" 40 380
sleep 1
xdotool key alt+s
sleep 0.3
xdotool key alt+c Home
sleep 0.3
xdotool key alt+w End
sleep 0.3
xdotool key alt+r
compare=$(window 'Compare with the Unit')
xdotool windowmove --sync "$compare" 360 60
xdotool mousemove 990 750
sleep 1
snap | pamcut -left 0 -top 0 -width 975 -height 740 | pnmtopng -compression 9 >"$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
