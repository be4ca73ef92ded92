#!/usr/bin/env bash
# The manual pages the build makes: each renders with man without a warning, has the sections a
# page of its kind needs in the usual order, and its SYNOPSIS holds every usage line of the
# program's --help whole (a usage line that goes on over several lines in --help is one line
# of the synopsis; none of it leaks into DESCRIPTION).
# Usage: manual_pages_test.sh BUILD_DIR
set -euo pipefail
build=$1
man_dir=$build/packaging/man
program_dir=$build/program
export ASAN_OPTIONS=detect_leaks=0
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

declare -A programs=([quillon-configurator]=Quillon_Ethernet_DeviceNetSlave
    [ser52816-update]=Ser_52816_Update [tcp52816-update]=TCP_52816_Update
    [eth52816-update]=Ethernet_Update [quillon-simulator]=quillon-simulator)
common="NAME SYNOPSIS DESCRIPTION EXIT_STATUS EXAMPLES SEE_ALSO"
declare -A sections=([quillon-configurator]="NAME SYNOPSIS DESCRIPTION USING_THE_WINDOW EXIT_STATUS FILES EXAMPLES SEE_ALSO")

# usage_lines COMMAND PROGRAM: the usage lines of PROGRAM --help, each joined into one line with
# single blanks, naming COMMAND.
usage_lines() {
    "$program_dir/$2" --help | awk -v name="$2" -v command="$1" '
        /^Usage: / { open = 1; line = substr($0, 8); next }
        open && /^[[:space:]]+[^[:space:]]/ {
            text = $0; sub(/^[[:space:]]+/, "", text)
            if (index(text, name " ") == 1) { print line; line = text } else line = line " " text
            next
        }
        open { open = 0; print line }
        END { if (open) print line }' | sed -e "s/$2/$1/g" -e 's/[[:space:]]\+/ /g'
}

for command in "${!programs[@]}"; do
    page=$man_dir/$command.1.gz
    [[ -f $page ]] || { fail "no page $page"; continue; }
    warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about $command.1: $warnings"
    # Wide enough that man breaks no line, so each synopsis line is one line of text.
    text=$(LC_ALL=C MANWIDTH=1000 man -l "$page" 2>/dev/null)

    # The section headings, in order, with "_" for a blank. The sections wanted must all be
    # there, in that order; others (OPTIONS) may come between them.
    got=$(grep -E '^[A-Z][A-Z ]*[A-Z]$' <<<"$text" | tr ' ' '_' | tr '\n' ' ')
    rest=" $got"
    for section in ${sections[$command]-$common}; do
        [[ $rest == *" $section "* ]] || { fail "$command.1 has the sections '$got', wants '${sections[$command]-$common}' in this order"; break; }
        rest=${rest#*" $section "}
        rest=" $rest"
    done

    synopsis=$(awk '/^SYNOPSIS$/ { open = 1; next } /^[A-Z]/ { open = 0 } open' <<<"$text" |
        sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]\+/ /g' -e 's/ $//' | grep -v '^$')
    while IFS= read -r usage; do
        grep -qxF -- "$usage" <<<"$synopsis" || fail "$command.1: SYNOPSIS lacks '$usage', has: $synopsis"
    done < <(usage_lines "$command" "${programs[$command]}")
    description=$(awk '/^DESCRIPTION$/ { open = 1; next } open && NF { print; exit }' <<<"$text")
    [[ $description =~ ^[[:space:]]*[-[] ]] && fail "$command.1: DESCRIPTION starts with a piece of the usage: $description"
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "every manual page renders, has its sections and a whole synopsis"
