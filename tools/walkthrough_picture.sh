#!/usr/bin/env bash
# Makes docs/walkthrough-update.png anew: a real screenshot of the configurator, its serial update
# dialog and the updater's window after a second update, against quillon-simulator, which the
# dialog lists as SIM1, on a private X server (Xvfb with openbox).
# Usage: tools/walkthrough_picture.sh [BUILD_DIR [OUT.png]]
# Needs xvfb, openbox, xdotool and netpbm (see picture_session.sh); BUILD_DIR (default
# build/test) has the programs, the language folder, program/quillon-simulator and
# tests/app/quillon_test_steps built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/test}")
out=$(realpath -m "${2:-docs/walkthrough-update.png}")
source tools/picture_session.sh

start_screen 1000x700
start_simulator
"$program/Quillon_Ethernet_DeviceNetSlave" >"$work/configurator.log" 2>&1 &
pids+=($!)

main=$(window 'Configurator DU52816')
xdotool windowmove --sync "$main" 10 10
sleep 1
# Step 3's "Update Device Ser" (positions inside the window, at the fixed font of the X server).
xdotool mousemove --window "$main" 342 217 click 1
dialog=$(window 'Update Device by Serial')
xdotool windowmove --sync "$dialog" 40 330
sleep 1
# The port list: the simulator's entry comes first, before the machine's own ports.
xdotool mousemove --window "$dialog" 200 103 click 1
sleep 0.5
xdotool key Home Return
sleep 0.5
xdotool mousemove --window "$dialog" 23 221 click 1   # Read Back
for run in 1 2; do
    xdotool mousemove --window "$dialog" 332 $((run == 1 ? 255 : 279)) click 1   # Execute
    updater=$(window 'DU52816 Serial Update')
    # The window grows by its result line ("Update complete") when the run has ended.
    height=$(xdotool getwindowgeometry --shell "$updater" | sed -n 's/^HEIGHT=//p')
    for _ in $(seq 300); do
        sleep 0.2
        (($(xdotool getwindowgeometry --shell "$updater" | sed -n 's/^HEIGHT=//p') > height)) && break
    done
    if ((run == 1)); then
        xdotool windowactivate --sync "$updater" key alt+F4
        sleep 1
    fi
done
xdotool windowmove --sync "$updater" 520 420
xdotool mousemove 990 690
sleep 1
snap | pamcut -left 0 -top 0 -width 935 -height 640 | pnmtopng -compression 9 >"$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
