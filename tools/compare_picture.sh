#!/usr/bin/env bash
# Makes docs/walkthrough-compare.png anew: a real screenshot of the configurator's Step 4 against
# quillon-simulator (listed as SIM1): the Read Device dialog and the comparison window after a
# reading with the firmware check, on a private X server (Xvfb with openbox). The unit is first
# given a configuration that differs from the open one in two values, and the firmware in MASTER.
# Usage: tools/compare_picture.sh [BUILD_DIR [OUT.png]]
# Needs xvfb, openbox, xdotool and netpbm; BUILD_DIR (default build/test) has the programs, the
# language folder, program/quillon-simulator and tests/app/quillon_test_steps built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/test}")
out=$(realpath -m "${2:-docs/walkthrough-compare.png}")
for tool in Xvfb openbox xdotool xwdtopnm pamcut pnmtopng; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export ASAN_OPTIONS=detect_leaks=0

export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# A portable program folder with one configuration for the old hardware and a firmware image.
cp -a "$build/program" "$work/program"
program=$work/program
QT_QPA_PLATFORM=offscreen "$build/tests/app/quillon_test_steps" "$program" \
    "new=Plant 1;parameters;close" >/dev/null
sed -i 's|<Select_Device>[0-9]*</Select_Device>|<Select_Device>0</Select_Device>|' \
    "$program/PROJECTS/Plant 1/ParGen.xml"
head -c 65536 /dev/urandom >"$program/MASTER/sim52816.sim"

# The simulated unit announces its terminal in this run's runtime folder; it is given the
# firmware and a configuration of its own (another node ID and baud rate).
"$build/program/quillon-simulator" >"$work/sim.out" &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/sim.out ]] && break; sleep 0.1; done
pty=$(sed -n 's/.* port=\([^ ]*\).*/\1/p' "$work/sim.out")
"$program/Quillon_Ethernet_DeviceNetSlave" --build-bank "$program/PROJECTS/Plant 1" \
    --set DeviceNet_ID=33 --set DeviceNet_Baud=250K --out "$work/unit" >/dev/null
"$program/Ser_52816_Update" --batch --port "$pty" --firmware "$program/MASTER/sim52816.sim" \
    --config "$work/unit/bank.bin" >/dev/null 2>&1

# The screen's framebuffer is an XWD file in $work/fb.
mkdir "$work/fb"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1000x760x24 -fbdir "$work/fb" -nolisten tcp 2>"$work/xvfb.log" &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do [[ -e $work/fb/Xvfb_screen0 ]] && xdotool getmouselocation &>/dev/null && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
"$program/Quillon_Ethernet_DeviceNetSlave" >"$work/configurator.log" 2>&1 &
pids+=($!)

# window TITLE: the visible window of that title, once it is there.
window() { xdotool search --sync --onlyvisible --name "$1" | head -n1; }
snap() { xwdtopnm "$work/fb/Xvfb_screen0" 2>/dev/null; }

main=$(window 'Configurator DU52816')
xdotool windowmove --sync "$main" 10 10
sleep 1
# Step 4, "Read Device", by its key; the rest of the dialog by its keys too: the serial link,
# the port list (the simulator's entry comes after the machine's own ports), what to read.
xdotool windowactivate --sync "$main" key alt+r
dialog=$(window 'Read Device')
xdotool windowmove --sync "$dialog" 40 380
sleep 1
xdotool key alt+s
sleep 0.3
xdotool key alt+c End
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
