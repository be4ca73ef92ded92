#!/usr/bin/env bash
# The installed bash completion: installs the build into a temporary prefix, loads bash-completion
# and the installed completion files, and completes a table of command lines with the installed
# commands on the path. Each case names the exact words offered; the serial ports, which depend
# on the machine, are checked for the words that must and must not be among them, with two
# running simulators and the announcement of one that has ended.
# Usage: completion_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
loader=/usr/share/bash-completion/bash_completion
[[ -f $loader ]] || { echo "FAIL: no $loader (tools/setup.sh --tests installs bash-completion)"; exit 1; }
work=$(mktemp -d)
simulators=()
trap 'kill "${simulators[@]}" 2>/dev/null; wait; rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
completions=$work/prefix/share/bash-completion/completions
export PATH=$work/prefix/bin:$PATH ASAN_OPTIONS=detect_leaks=0

# A folder to complete paths in: a configuration folder, a firmware file and another file.
files=$work/files
mkdir -p "$files/Plant 1"
: >"$files/Plan.txt"
: >"$files/fw.sim"

# Two running simulators, announced in a runtime folder of the test's own, and the leftover
# announcement of a simulator that has ended (its process is gone).
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
terminals=()
for n in 1 2; do
    quillon-simulator >"$work/simulator$n" &
    simulators+=($!)
    for _ in $(seq 100); do
        grep -q 'announced=' "$work/simulator$n" && break
        sleep 0.1
    done
    [[ $(cat "$work/simulator$n") =~ port=([^ ]+) ]] ||
        { echo "FAIL: simulator $n printed '$(cat "$work/simulator$n")'"; exit 1; }
    terminals+=("${BASH_REMATCH[1]}")
done
sh -c 'exit 0' &
ended=$!
wait "$ended"
printf 'pid=%s\nterminal=/dev/pts/ended\n' "$ended" >"$XDG_RUNTIME_DIR/quillon/sim9"

# bash-completion is written for interactive shells, not for "set -eu".
set +eu
source "$loader"
for f in "$completions"/*; do source "$f"; done
failures=0
for command in quillon-configurator ser52816-update tcp52816-update eth52816-update \
    quillon-simulator; do
    [[ $(complete -p "$command" 2>/dev/null) == *"-F _quillon "* ]] ||
        { echo "FAIL: no completion registered for $command"; failures=$((failures + 1)); }
done

# offered LINE: the words the completion offers at the end of LINE, sorted, one a line.
offered() {
    local -a COMP_WORDS
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=('')
    local COMP_LINE=$1 COMP_POINT=${#1} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    _quillon "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "$prev" 2>/dev/null
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

# case LINE EXPECTED...: EXPECTED are the words, in sorted order (none: nothing offered).
case_() {
    local line=$1
    shift
    local got expected
    got=$(offered "$line" | tr '\n' '|')
    expected=$( (($#)) && printf '%s|' "$@")
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' offers '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

case_ 'quillon-configurator --bu'              --build-bank
case_ 'quillon-configurator --set Eth_IP'      Eth_IP1= Eth_IP2= Eth_IP3= Eth_IP4=
case_ 'quillon-configurator --set DeviceNet_N' DeviceNet_NB_IN= DeviceNet_NB_OUT=
case_ 'quillon-configurator --set Sel'         Select_Device=
case_ 'quillon-configurator --set Qu'          # the program's own name is no key
case_ "quillon-configurator --build-bank $files/Pla" "$files/Plant 1"
case_ "quillon-configurator --out $files/Pla"  "$files/Plant 1"
case_ 'ser52816-update --fi'                   --firmware
case_ 'ser52816-update --v'                    --verify --verify-only --version
case_ "ser52816-update --firmware $files/f"    "$files/fw.sim"
case_ "ser52816-update --log $files/Pla"       "$files/Plan.txt" "$files/Plant 1"
case_ 'ser52816-update --retries '             # a number: nothing to offer
case_ 'ser52816-update --retries 3 --wa'       --wait
case_ 'quillon-simulator --ap'                 --application-mode --application-port
case_ 'quillon-simulator --t'                  --tcp
case_ "quillon-simulator --memory $files/f"    "$files/fw.sim"
case_ 'quillon-simulator --pace '              # a number: nothing to offer
case_ 'tcp52816-update --ad'                   --address
case_ 'tcp52816-update --port '                # a network port is a number
case_ "tcp52816-update --config $files/f"      "$files/fw.sim"
case_ 'eth52816-update --'                     --address --batch --boot --config --firmware --help --job \
    --length --log --port --read-config --read-firmware --show-config --verify-only --version
case_ "eth52816-update --job $files/Pla"       "$files/Plan.txt" "$files/Plant 1"

# among LINE MUST MUST_NOT: offered at LINE are MUST (words joined by "|") and none of MUST_NOT.
among() {
    local got word
    got="|$(offered "$1" | tr '\n' '|')"
    for word in ${2//|/ }; do
        [[ $got == *"|$word|"* ]] || { echo "FAIL: '$1' offers '$got', without '$word'"; failures=$((failures + 1)); }
    done
    for word in ${3//|/ }; do
        [[ $got != *"|$word|"* ]] || { echo "FAIL: '$1' offers '$word'"; failures=$((failures + 1)); }
    done
}
a=${terminals[0]}
b=${terminals[1]}
first_port=$(ser52816-update --list-ports | cut -f1 | head -n1)
case_ 'quillon-simulator --hardware '          new old
case_ 'quillon-simulator --hardware o'         old
among 'ser52816-update --port '                "$a|$b${first_port:+|$first_port}" /dev/pts/ended
among 'quillon-configurator --ports '          "$a|$b${first_port:+|$first_port}" /dev/pts/ended
among "quillon-configurator --ports $a,${b%/*}/" "$a,$a|$a,$b"
case_ 'quillon-configurator --ports /dev/pts/e' # an ended simulator's terminal is not offered

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "the installed completion passed every case"
