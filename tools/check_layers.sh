#!/usr/bin/env bash
# Fails when an include runs from a lower folder to a higher one (ARCHITECTURE.md draws the
# layers). Reads the #include "…" and #include <…> lines of the sources (an angle include such as
# <app/TFQuilloneFirmWare.h> reaches the same files through the public include folder); usage:
# tools/check_layers.sh [REPO].
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Two stacks stand on common/. The updaters' stack, from the ground up: protocol/ (what the wire
# and the device are), link/ (serial, TCP, UDP), engine/ (the worker, jobs, the runner), updater/
# (the programs, updater/ethernet/ included). A folder of it includes its own files and those of
# the folders below it. The configurator's folders likewise from the ground up, and only app
# stands above the updaters' stack: the station and the fleet run the engine as a library. The
# simulated converter (simulator/) stands on protocol/ and common/, and nothing includes it.
declare -A rank=([shell]=1 [language]=2 [configurations]=3 [image]=4 [update]=5 [app]=6 [data]=6)
declare -A stack=([common]=0 [protocol]=1 [link]=2 [engine]=3 [updater]=4)

# The folder (of the updaters' stack, or simulator) that a bare include names: the first that holds
# the file, other than the including file's own folder; a configurator folder is named by its path.
included_folder() { # $1 include path, $2 folder of the including file
    local target=$1 head=${1%%/*} f
    if [[ $target == */* ]]; then
        [[ -n ${rank[$head]:-} ]] && echo "configurator/$head" && return
        [[ -d updater/$head ]] && echo updater && return
        [[ $head == simulator ]] && echo simulator
        return 0
    fi
    [[ -f $2/$target ]] && return 0 # its own folder
    for f in common protocol link engine updater updater/ethernet simulator; do
        [[ -f $f/$target ]] && { echo "${f%%/*}"; return 0; }
    done
    return 0
}

failures=0
report() { # $1 file:line, $2 what
    echo "$1: $2" >&2
    failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
    folder=$(dirname "$file")
    case $folder in
    common | protocol | link | engine) own=$folder ;;
    updater*) own=updater ;;
    simulator) own=simulator ;;
    configurator/*) [[ -n ${rank[${folder#configurator/}]:-} ]] && own=$folder || own= ;;
    *) own= ;;
    esac
    [[ -z $own ]] && { report "$file" "folder ${folder} has no place in the layers"; continue; }
    while IFS=: read -r line target; do
        target_folder=$(included_folder "$target" "$folder")
        [[ -z $target_folder || $target_folder == "$own" ]] && continue
        if [[ $own == simulator ]]; then
            [[ $target_folder == common || $target_folder == protocol ]] ||
                report "$file:$line" "the simulator includes $target (it stands on protocol/ and common/ only)"
        elif [[ -n ${stack[$own]:-} ]]; then
            [[ -n ${stack[$target_folder]:-} ]] && ((stack[$target_folder] < stack[$own])) ||
                report "$file:$line" "$own includes $target from $target_folder/, which does not stand below it"
        elif [[ -n ${stack[$target_folder]:-} && $target_folder != common ]]; then
            [[ $own == configurator/app ]] ||
                report "$file:$line" "${own#configurator/} includes $target (only app stands above the updaters' engine)"
        elif [[ $target_folder == configurator/* ]]; then
            ((rank[${target_folder#configurator/}] < rank[${own#configurator/}])) ||
                report "$file:$line" "${own#configurator/} includes $target from a folder not below it"
        elif [[ $target_folder == simulator ]]; then
            report "$file:$line" "${own#configurator/} includes $target (nothing includes the simulator)"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
        sed -E 's/^([0-9]+):[^"<]*["<]([^">]+)[">].*/\1:\2/')
done < <(find . \( -path ./build -o -path ./tests -o -path './.*' \) -prune -o -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -printf '%P\0')

if ((failures)); then
    echo "check_layers: $failures include(s) against the layering" >&2
    exit 1
fi
echo "check_layers: every include points down"
