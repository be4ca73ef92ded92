# Sourced by the scripts that take the documents' screenshots anew: a private X server (Xvfb with
# openbox), a portable program folder, the simulator, and the helpers to find windows and take the
# screen. Expects `build` (the build folder); sets `work`, `program` and, once the simulator runs,
# `pty`. Needs xvfb, openbox, xdotool and netpbm.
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
program=$work/program
cp -a "$build/program" "$program"
QT_QPA_PLATFORM=offscreen "$build/tests/app/quillon_test_steps" "$program" \
    "new=Plant 1;parameters;close" >/dev/null
sed -i 's|<Select_Device>[0-9]*</Select_Device>|<Select_Device>0</Select_Device>|' \
    "$program/PROJECTS/Plant 1/ParGen.xml"
head -c 65536 /dev/urandom >"$program/MASTER/sim52816.sim"

# The simulated unit announces its terminal in this run's runtime folder, where the configurator
# finds it (its port list shows it first, as SIM1).
start_simulator() {
    "$build/program/quillon-simulator" >"$work/sim.out" &
    pids+=($!)
    for _ in $(seq 50); do [[ -s $work/sim.out ]] && break; sleep 0.1; done
    pty=$(sed -n 's/.* port=\([^ ]*\).*/\1/p' "$work/sim.out")
}

# start_screen WIDTHxHEIGHT: the X server, whose framebuffer is an XWD file in $work/fb, and the
# window manager.
start_screen() {
    mkdir "$work/fb"
    local display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 "$1x24" -fbdir "$work/fb" -nolisten tcp 2>"$work/xvfb.log" &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do
        [[ -e $work/fb/Xvfb_screen0 ]] && xdotool getmouselocation &>/dev/null && break
        sleep 0.1
    done
    openbox >/dev/null 2>&1 &
    pids+=($!)
}

# window TITLE: the visible window of that title, once it is there.
window() { xdotool search --sync --onlyvisible --name "$1" | head -n1; }
snap() { xwdtopnm "$work/fb/Xvfb_screen0" 2>/dev/null; }
