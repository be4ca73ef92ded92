#!/usr/bin/env bash
# Fails when an include runs from a lower folder to a higher one (ARCHITECTURE.md draws the
# layers). Reads the #include "…" and #include <…> lines of the sources (an angle include such as
# <app/TFQuilloneFirmWare.h> reaches the same files through the public include folder); usage:
# tools/check_layers.sh [REPO].
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The configurator's folders from the ground up; a folder may include its own files and those of
# the folders below it, never a folder of its own rank or above. The flasher's engine (updater/)
# stands below app alone: the production station runs it as a library. The simulated converter
# (simulator/) stands on updater/ and common/, and nothing of the programs includes it.
declare -A rank=([shell]=1 [language]=2 [configurations]=3 [image]=4 [update]=5 [app]=6 [data]=6)

# The rank of the folder that a quoted include names, or nothing for one of no project folder.
included_rank() { # $1 include path, $2 folder of the including file
    local target=$1 head=${1%%/*}
    if [[ $target == */* && -n ${rank[$head]:-} ]]; then
        echo "${rank[$head]} $head"
    elif [[ $target != */* && -f common/$target && ! -f $2/$target ]]; then
        echo "0 common" # the facts both programs share stand below every folder
    elif [[ $target == */* && -d updater/$head || $target != */* && -f updater/$target ]]; then
        echo "9 updater"
    elif [[ $target == */* && $head == simulator || $target != */* && -f simulator/$target && ! -f $2/$target ]]; then
        echo "10 simulator"
    fi
}

failures=0
report() { # $1 file:line, $2 what
    echo "$1: $2" >&2
    failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
    folder=$(dirname "$file")
    case $folder in
    common) own=0 ;;
    updater*) own=updater ;;
    simulator) own=simulator ;;
    configurator/*) own=${rank[${folder#configurator/}]:-} ;;
    *) report "$file" "folder ${folder} has no place in the layers"; continue ;;
    esac
    [[ -z $own ]] && { report "$file" "folder ${folder} has no place in the layers"; continue; }
    while IFS=: read -r line target; do
        read -r target_rank target_folder < <(included_rank "$target" "$folder") || continue
        [[ $folder == "configurator/$target_folder" || $folder == "$target_folder" ]] && continue
        if [[ $own == simulator ]]; then
            [[ $target_folder == common || $target_folder == updater ]] ||
                report "$file:$line" "the simulator includes $target (it stands on updater/ and common/ only)"
        elif [[ $own == updater ]]; then
            [[ $target_folder == common || $target_folder == updater ]] ||
                report "$file:$line" "the updater includes $target (the programs share only common/)"
        elif [[ $target_folder == updater ]]; then
            ((own >= ${rank[app]})) ||
                report "$file:$line" "${folder#configurator/} includes $target (only app stands above the flasher's engine)"
        elif ((target_rank >= own)); then
            report "$file:$line" "${folder#configurator/} includes $target from a folder not below it"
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
