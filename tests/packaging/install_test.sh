#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the configurator on the installed program
# folder as an unprivileged user, offscreen, through the test program quillon_test_steps (the
# program's start-up, then steps instead of a user): create a configuration, write its parameter
# file, build the bank files, close. Checks where each file lands:
#   1. the installed, read-only prefix: the user's XDG folders;
#   2. a writable copy without the marker: the program folder, as today;
#   3. a copy without the marker that the user may not write: the XDG folders again;
#   4. a read-only PROJECTS or settings folder: "permission denied" naming the folder.
# Also validates the installed desktop entry and AppStream file, and checks the manual pages.
# Also runs the installed programs themselves (--version) as that user.
# Usage: install_test.sh BUILD_DIR PROGRAM_DIR CMAKE TEST_STEPS (PROGRAM_DIR relative to the
# prefix, TEST_STEPS the quillon_test_steps program).
# Needs root for setpriv; exits 77 (skipped) otherwise.
set -euo pipefail
build=$1
program_dir=$2
cmake=${3:-cmake}
test_steps=$4
if [[ $(id -u) != 0 ]]; then
    echo "skipped: needs root to run the program as another user"
    exit 77
fi
nobody=65534
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 0755 "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_file() { [[ -f $1 ]] || fail "missing $1"; }
expect_size() { [[ -f $1 && $(stat -c %s "$1") == "$2" ]] || fail "$1 is not $2 bytes"; }
expect_absent() { [[ ! -e $1 ]] || fail "unexpected $1"; }

# A new home folder for the unprivileged user.
new_home() {
    local home=$work/$1
    mkdir -p "$home"
    chown "$nobody:$nobody" "$home"
    echo "$home"
}

# run_as_user HOME PROGRAM ARGS...: runs PROGRAM as the unprivileged user; output in $work/out,
# $work/err; prints the exit code.
run_as_user() {
    local rc=0 home=$1
    shift
    env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
        setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@" >"$work/out" 2>"$work/err" || rc=$?
    echo "$rc"
}

# run_steps HOME PROGRAM_FOLDER STEPS: the configurator on PROGRAM_FOLDER, driven by STEPS.
run_steps() {
    run_as_user "$1" "$test_steps" "$2" "$3"
}

# expect_configuration SETTINGS_FOLDER DATA_FOLDER NAME
expect_configuration() {
    expect_file "$1/Quillon.xml"
    grep -q "<projectname>$3</projectname>" "$1/Quillon.xml" 2>/dev/null ||
        fail "$1/Quillon.xml does not name $3"
    expect_file "$2/PROJECTS/$3/ParGen.xml"
    expect_size "$2/PROJECTS/$3/bin/bank.bin" 26
    expect_size "$2/PROJECTS/$3/bin/bank_k.bin" 2048
    [[ -d $2/MASTER ]] || fail "missing $2/MASTER"
}

steps="new=Plant 1;parameters;bank;close"

echo "== install into $work/prefix"
mkdir -m 0755 "$work/prefix"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
program=$prefix/$program_dir
for f in Quillon_Ethernet_DeviceNetSlave Ser_52816_Update TCP_52816_Update Ethernet_Update quillon-simulator installed LANGUAGE/English.lng \
    LANGUAGE/Deutsch.lng LANGUAGE/DefaultFlag.bmp; do
    expect_file "$program/$f"
done
# Each command and the program it leads to.
declare -A commands=([quillon-configurator]=Quillon_Ethernet_DeviceNetSlave
    [ser52816-update]=Ser_52816_Update [tcp52816-update]=TCP_52816_Update
    [eth52816-update]=Ethernet_Update [quillon-simulator]=quillon-simulator)
for command in "${!commands[@]}"; do
    [[ $(readlink -f "$prefix/bin/$command") == "$(readlink -f "$program/${commands[$command]}")" ]] ||
        fail "bin/$command does not lead to ${commands[$command]}"
done
# Each command's manual page: about that command, every option of its --help in it, and man
# renders it without a warning.
for command in "${!commands[@]}"; do
    page=$prefix/share/man/man1/$command.1.gz
    expect_file "$page"
    [[ -f $page ]] || continue
    zcat "$page" | grep -qx "\.B $command" || fail "$page has no synopsis of $command"
    warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about $page: $warnings"
    text=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null)
    for option in $(ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/$command" --help | grep -oE '^ +(-[[:alnum:]], )?--[[:alnum:]-]+' | grep -oE -- '--[[:alnum:]-]+'); do
        grep -qe "$option" <<<"$text" || fail "$page lacks $option"
    done
    expect_file "$prefix/share/bash-completion/completions/$command"
done
expect_file "$prefix/share/doc/quillon/copyright"
expect_file "$prefix/share/doc/quillon/changelog.gz"
# The guides beside the README, so that its links and its picture work where they are installed.
for f in README.md docs/ethernet-update.md docs/production-station.md docs/walkthrough-update.png; do
    expect_file "$prefix/share/doc/quillon/$f"
done
expect_file "$prefix/share/icons/hicolor/scalable/apps/example.varnholt.QuillonConfigurator.svg"
expect_file "$prefix/share/icons/hicolor/48x48/apps/example.varnholt.QuillonConfigurator.png"
desktop-file-validate "$prefix/share/applications/example.varnholt.QuillonConfigurator.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net \
    "$prefix/share/metainfo/example.varnholt.QuillonConfigurator.metainfo.xml" ||
    fail "appstreamcli validate"
chmod -R a-w "$prefix"
touch "$work/installed-stamp"

echo "== 1. installed, read-only prefix"
home=$(new_home home1)
for command in "${!commands[@]}"; do
    rc=$(run_as_user "$home" "$prefix/bin/$command" --version)
    [[ $rc == 0 ]] || fail "$command --version ended with $rc: $(cat "$work/err")"
done
rc=$(run_steps "$home" "$program" "$steps")
[[ $rc == 0 ]] || fail "installed run ended with $rc: $(cat "$work/err")"
cat "$work/out"
expect_configuration "$home/.config/quillon" "$home/.local/share/quillon" "Plant 1"
changed=$(find "$prefix" -newer "$work/installed-stamp")
[[ -z $changed ]] || fail "the prefix changed: $changed"

echo "== 2. writable portable copy"
cp -a "$program" "$work/portable"
rm "$work/portable/installed"
chown -R "$nobody:$nobody" "$work/portable"
chmod -R u+w "$work/portable"
home=$(new_home home2)
rc=$(run_steps "$home" "$work/portable" "$steps")
[[ $rc == 0 ]] || fail "portable run ended with $rc: $(cat "$work/err")"
expect_configuration "$work/portable" "$work/portable" "Plant 1"
expect_absent "$home/.config"
expect_absent "$home/.local"

echo "== 3. a program folder the user may not write, without the marker"
cp -a "$program" "$work/shared"
chmod u+w "$work/shared"
rm "$work/shared/installed"
chmod u-w "$work/shared"
home=$(new_home home3)
rc=$(run_steps "$home" "$work/shared" "$steps")
[[ $rc == 0 ]] || fail "run from a shared folder ended with $rc: $(cat "$work/err")"
expect_configuration "$home/.config/quillon" "$home/.local/share/quillon" "Plant 1"
expect_absent "$work/shared/PROJECTS"

echo "== 4. read-only folders are reported as such"
home=$(new_home home4)
projects=$home/.local/share/quillon/PROJECTS
mkdir -p "$projects" "$home/.config/quillon"
chown -R "$nobody:$nobody" "$home"
chmod 0555 "$projects"
rc=$(run_steps "$home" "$program" "new=Plant 2")
[[ $rc == 8 ]] || fail "a read-only PROJECTS ended with $rc, not 8"
cat "$work/err"
grep -q "permission denied.*$projects" "$work/err" ||
    fail "no permission message naming $projects: $(cat "$work/err")"
grep -qi "not valid" "$work/err" && fail "reported as an invalid name: $(cat "$work/err")"
chmod 0555 "$home/.config/quillon"
rc=$(run_steps "$home" "$program" "close")
[[ $rc == 8 ]] || fail "a read-only settings folder ended with $rc, not 8"
cat "$work/err"
grep -q "permission denied.*$home/.config/quillon" "$work/err" ||
    fail "no permission message naming $home/.config/quillon: $(cat "$work/err")"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "installed, portable and shared runs passed"
