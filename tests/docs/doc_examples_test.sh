#!/usr/bin/env bash
# Runs the shell examples of the README and docs/*.md on an installed copy: every fenced block
# marked ```sh, in page order, against simulated converters, in a scratch home. The examples'
# serial ports become the simulators' terminals and their device addresses loopback addresses
# on which a simulator listens; a block that still names another address or a real serial port
# fails before it runs, so nothing is ever sent to a private-range address. Each block must end
# with exit 0. The blocks that cannot run on an installed copy are listed below with the reason;
# a new page or a new block runs unless it is listed there.
# Usage: doc_examples_test.sh SOURCE_DIR BUILD_DIR CMAKE TEST_STEPS (TEST_STEPS: the program
# quillon_test_steps, which makes the first configuration as the window would).
set -euo pipefail
source_dir=$1
build=$2
cmake=$3
test_steps=$4

# Blocks that cannot run on an installed copy, by page and first command line.
declare -A cannot_run=(
    ["README.md: bash tools/run.sh"]="installs packages as root and builds from a checkout"
    ["README.md: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF"]="builds the package in a checkout and installs it as root"
    ["README.md: cmake --install build/release --prefix /usr/local"]="installs a build folder as root; this test installs the build the same way into a prefix of its own"
    ["README.md: bash tools/test.sh"]="builds and runs the test suite in a checkout"
    ["docs/DEVELOPING.md: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release"]="builds in a checkout"
    ["docs/DEVELOPING.md: bash tools/test.sh"]="builds and runs the test suite in a checkout"
    ["docs/DEVELOPING.md: DATA=~/.local/share/quillon             # the data folder (a portable copy: its program folder)"]="asks for Enter before each of its 50 units"
    ["docs/DEVELOPING.md: ser52816-update /dev/pts/N FW FR PW PR \"\$PWD/fw.sim\" \"\$PWD/bin/\""]="the positional form shows the updater's window, which stays until it is closed"
    ["docs/DEVELOPING.md: cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release"]="builds the Windows flasher with MinGW in a checkout"
    ["docs/DEVELOPING.md: export WINEPREFIX=\$(mktemp -d) WINEDEBUG=-all WINEDLLOVERRIDES=\"mscoree,mshtml=\""]="runs the Windows flasher of a build folder under Wine, beside a simulator kept running"
    ["docs/DEVELOPING.md: build/test/tests/updater/bench_network            # 128 KiB, 5 ms a request, 2 % loss"]="a benchmark of a build folder"
    ["docs/DEVELOPING.md: for s in header body silent drip; do build/test/tests/language/bench_version_check 2000 5000 \$s; done"]="a benchmark of a build folder"
    ["docs/DEVELOPING.md: tools/bench_language_markup.sh build/release"]="a benchmark of a build folder"
    ["docs/DEVELOPING.md: mkdir -p /tmp/corpus"]="fuzzing, with the fuzz targets of a sanitizer build folder"
    ["docs/ethernet-update.md: build/release/tests/updater/bench_network            # 128 KiB, 5 ms a request, 2 % loss"]="a benchmark of a build folder"
    ["docs/production-station.md: cmake --build build/release --target bench_station"]="a benchmark of a build folder"
    ["docs/fleet-update.md: cmake --build build/release --target bench_fleet"]="a benchmark of a build folder"
    ["docs/simulator.md: quillon-simulator --udp --count 3 --application-mode --memory ~/fleet-new &"]="leaves two simulators running in the background until Ctrl+C; the fleet tests run the same fleet"
    ["docs/simulator.md: quillon-simulator --memory ~/sim.mem"]="runs until Ctrl+C; this test starts its first serial simulator with this very command"
)

work=$(mktemp -d)
simulators=()
trap 'kill "${simulators[@]}" 2>/dev/null; wait; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== install into $work/prefix"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
home=$work/home
data=$home/.local/share/quillon
cwd=$work/cwd
mkdir -p "$home" "$cwd" "$data/MASTER" "$work/run"
chmod 0700 "$work/run"

# in_home COMMAND...: runs COMMAND as an example runs, with only the installed commands added to
# the system's path, in the scratch home and working folder.
home_env=(env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$work/run"
    ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8)
in_home() {
    (cd "$cwd" && exec "${home_env[@]}" "$@")
}

# start_simulator NAME ARGS...: starts quillon-simulator ARGS... and waits for the line that says
# where it listens (in $work/NAME).
start_simulator() {
    local name=$1
    shift
    (cd "$cwd" && exec "${home_env[@]}" quillon-simulator "$@") >"$work/$name" 2>"$work/$name.err" </dev/null &
    simulators+=($!)
    for _ in $(seq 200); do
        grep -q 'port=' "$work/$name" && return
        sleep 0.05
    done
    echo "FAIL: simulator $name did not start: $(cat "$work/$name" "$work/$name.err")"
    exit 1
}
terminal_of() { grep -oE 'port=[^ ]+' "$work/$1" | cut -d= -f2; }

echo "== the examples' files: firmware, configurations \"Plant 1\" and \"Line 4\" (old hardware)"
head -c 65536 /dev/urandom >"$data/MASTER/sim52816.sim"
head -c 98304 /dev/urandom >"$data/MASTER/sim52816K.sim"
head -c 4096 /dev/urandom >"$cwd/fw.sim"
printf 'unit,Eth_IP4,DeviceNet_ID\nL4-0001,21,5\nL4-0002,22,6\n' >"$cwd/units.csv"
in_home env QT_QPA_PLATFORM=offscreen "$test_steps" "$prefix/lib/quillon" "new=Seed;parameters" \
    >"$work/steps.log" 2>&1 || { cat "$work/steps.log"; exit 1; }
in_home quillon-configurator --build-bank "$data/PROJECTS/Seed" --set Select_Device=old \
    --out "$work/seed" >/dev/null
for name in "Plant 1" "Line 4"; do
    in_home quillon-configurator --import-bank "$work/seed/bank.bin" --into "$data/PROJECTS/$name" >/dev/null
    in_home quillon-configurator --build-bank "$data/PROJECTS/$name" >/dev/null
done

echo "== simulated converters: two serial, one over TCP (old hardware), one over UDP (new)"
tcp_address=127.0.33.7
udp_address=127.0.33.8
start_simulator serial1 --memory "$home/sim.mem"
start_simulator serial2
start_simulator tcp --tcp --address "$tcp_address" --port 2007
start_simulator udp --udp --address "$udp_address" --port 2007
serial1=$(terminal_of serial1)
serial2=$(terminal_of serial2)
# The job file the configurator writes for the new hardware, for this unit.
cat >"$data/Ethernet_Update.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ethernet_Update><Version>1000</Version><Title>Varnholt - DU52816 Ethernet Update</Title><IP_Address_Dev>$udp_address</IP_Address_Dev><Application_Port>10000</Application_Port><Boot_Port>2007</Boot_Port><Address_Protection>0x78000</Address_Protection><Protections><Protection>0x5A3</Protection></Protections><Operations><Operation><Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</Ope_GoToBoot_Before><Ope_GoToApp_Before>0</Ope_GoToApp_Before><Ope_IP_Address/><Ope_Port>2007</Ope_Port><Ope_Erase_Memory>0</Ope_Erase_Memory><Ope_FileName>$data/MASTER/sim52816K.sim</Ope_FileName><Ope_Start_Address>0x8000</Ope_Start_Address><Ope_Memory_Type>0</Ope_Memory_Type><Ope_Bank_Type>1</Ope_Bank_Type><Ope_Read_Back>1</Ope_Read_Back><Ope_Write_CSS>1</Ope_Write_CSS><Ope_Address_CSS>0x78100</Ope_Address_CSS><Ope_Command_CSS>0x0B</Ope_Command_CSS><Ope_GoToApp_After>0</Ope_GoToApp_After></Operation><Operation><Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</Ope_GoToBoot_Before><Ope_GoToApp_Before>0</Ope_GoToApp_Before><Ope_IP_Address/><Ope_Port>2007</Ope_Port><Ope_Erase_Memory>0</Ope_Erase_Memory><Ope_FileName>$data/PROJECTS/Plant 1/bin/bank_k.bin</Ope_FileName><Ope_Start_Address>0x68000</Ope_Start_Address><Ope_Memory_Type>0</Ope_Memory_Type><Ope_Bank_Type>2</Ope_Bank_Type><Ope_Read_Back>1</Ope_Read_Back><Ope_Write_CSS>0</Ope_Write_CSS><Ope_Address_CSS>0x50100</Ope_Address_CSS><Ope_Command_CSS>0x0B</Ope_Command_CSS><Ope_GoToApp_After>1</Ope_GoToApp_After></Operation></Operations></Ethernet_Update>
EOF
# Each unit holds firmware and a configuration before the examples read it.
bank=$data/PROJECTS/Plant\ 1/bin/bank.bin
in_home ser52816-update --batch --port "$serial1" --firmware "$data/MASTER/sim52816.sim" \
    --config "$bank" >/dev/null 2>&1 || fail "the first serial unit could not be written"
in_home tcp52816-update --batch --address "$tcp_address" --firmware "$data/MASTER/sim52816.sim" \
    --config "$bank" >/dev/null 2>&1 || fail "the TCP unit could not be written"
in_home eth52816-update --batch --job "$data/Ethernet_Update.xml" >/dev/null 2>&1 ||
    fail "the UDP unit could not be written"

# The examples' ports and addresses, and what each becomes.
substitutions=(
    /dev/ttyUSB0 "$serial1"
    /dev/ttyUSB1 "$serial2"
    /dev/pts/4 "$serial1"
    /dev/pts/N "$serial1"
    10.0.0.7 "$tcp_address"
    10.0.0.8 "$udp_address"
)

# The blocks: BLOCKS/N holds a block's text (the fence's indentation taken off), and the line N
# of $work/index says "PAGE: FIRST COMMAND LINE".
mkdir "$work/blocks"
: >"$work/index"
count=0
for page_path in "$source_dir/README.md" "$source_dir"/docs/*.md; do
    page=${page_path#"$source_dir/"}
    awk -v page="$page" -v out="$work/blocks" -v index_file="$work/index" -v start="$count" '
        !open && /^[[:space:]]*```sh[[:space:]]*$/ {
            open = 1; match($0, /^[[:space:]]*/); indent = RLENGTH; first = ""
            n = start + (++blocks); file = out "/" n; printf "" > file; next
        }
        open && /^[[:space:]]*```[[:space:]]*$/ {
            open = 0; close(file); print page ": " first >> index_file; next
        }
        open {
            line = substr($0, indent + 1); print line >> file
            if (first == "" && line !~ /^[[:space:]]*(#|$)/) { first = line; sub(/^[[:space:]]+/, "", first) }
        }' "$page_path"
    count=$(wc -l <"$work/index")
done

declare -A listed_seen=()
ran=0
skipped=0
for n in $(seq "$count"); do
    key=$(sed -n "${n}p" "$work/index")
    if [[ -v cannot_run[$key] ]]; then
        echo "-- not run: $key (${cannot_run[$key]})"
        listed_seen[$key]=1
        skipped=$((skipped + 1))
        continue
    fi
    block=$(cat "$work/blocks/$n")
    for ((i = 0; i < ${#substitutions[@]}; i += 2)); do
        block=${block//"${substitutions[i]}"/"${substitutions[i + 1]}"}
    done
    # Only loopback addresses and the simulators' terminals may be left.
    foreign=$(grep -oE '\<([0-9]{1,3}\.){3}[0-9]{1,3}\>' <<<"$block" | grep -v '^127\.' || true)
    foreign+=$(grep -oE '/dev/tty(S|USB|ACM)[0-9]+' <<<"$block" || true)
    if [[ -n $foreign ]]; then
        fail "$key names $foreign, which this test does not map to a simulator: map it or list the block"
        continue
    fi
    echo "-- run: $key"
    rc=0
    in_home timeout 300 bash -e -o pipefail -c "$block" </dev/null >"$work/out" 2>&1 || rc=$?
    if ((rc)); then
        fail "$key ended with $rc:"
        printf '%s\n' "$block" | sed 's/^/   | /'
        sed 's/^/   > /' "$work/out"
    fi
    ran=$((ran + 1))
done
# A listed block that no page holds any more is a list that went stale.
for key in "${!cannot_run[@]}"; do
    [[ -v listed_seen[$key] ]] || fail "listed as not runnable, but no page holds it: $key"
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "$ran example blocks ran on the installed copy, $skipped listed as not runnable"
