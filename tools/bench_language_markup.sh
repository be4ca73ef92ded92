#!/usr/bin/env bash
# Times the configurator's start and close when every row of its language file holds markup:
# an image read from /dev/zero, and tables nested 12 deep. Labels, message boxes and hints show
# such rows as plain text, so both start as fast as the plain file does.
#
#   tools/bench_language_markup.sh BUILD_FOLDER [SECONDS]
#
# BUILD_FOLDER is a build with its tests (build/release); its program folder is copied, not
# changed, and the configurator starts on the copy through the test program quillon_test_steps
# with the one step "close".
# Each run stops after SECONDS (default 30). Prints one line per language file: wall time, peak
# memory and the exit status (124: stopped by the time limit).
set -euo pipefail
build=${1:?usage: $0 BUILD_FOLDER [SECONDS]}
program=$build/program
test_steps=$build/tests/app/quillon_test_steps
limit=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nested=""
for _ in $(seq 12); do nested="$nested<table><tr><td>"; done
declare -A rows=([plain]="" [image]='<img src="/dev/zero">' [tables]="$nested x")

printf '%-8s %10s %12s %6s\n' file seconds "max RSS kB" exit
for name in plain image tables; do
    copy="$work/$name"
    cp -r "$program" "$copy"
    if [[ -n ${rows[$name]} ]]; then
        # Every row's text between its two pilcrows becomes the markup.
        markup=${rows[$name]//\//\\/}
        sed -i -E "s/^(STR[0-9]+ = ¶).*(¶)\r?$/\1${markup}\2/" "$copy/LANGUAGE/English.lng"
    fi
    set +e
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
        /usr/bin/time -f '%e %M' -o "$work/time" \
        timeout "$limit" "$test_steps" "$copy" close >/dev/null 2>&1
    status=$?
    set -e
    read -r seconds rss < <(tail -n 1 "$work/time")
    printf '%-8s %10s %12s %6s\n' "$name" "$seconds" "$rss" "$status"
done
