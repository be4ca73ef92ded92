#!/usr/bin/env bash
# The link check of the documentation (tools/check_doc_links.sh) on small planted checkouts: each
# case is a README, the files that are committed beside it, and whether the check must pass.
set -euo pipefail
check=$(realpath "$(dirname "$0")/../../tools/check_doc_links.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECT README_TEXT [COMMITTED_FILE...]: EXPECT is pass or fail. docs/a.md (with the
# heading "Firmware images") is always committed; a file named *.untracked is made but not added.
case_() {
    local name=$1 expect=$2 text=$3
    shift 3
    local dir=$work/$name
    mkdir -p "$dir/docs"
    git -C "$dir" init -q
    printf '%s\n' "$text" >"$dir/README.md"
    printf '# Developing\n\n## Firmware images\n' >"$dir/docs/a.md"
    local f
    for f in "$@"; do
        mkdir -p "$(dirname "$dir/$f")"
        : >"$dir/$f"
    done
    git -C "$dir" add README.md docs/a.md
    for f in "$@"; do [[ $f == *.untracked ]] || git -C "$dir" add -f "$f"; done
    local got=pass
    bash "$check" "$dir" >"$work/$name.out" 2>&1 || got=fail
    if [[ $got != "$expect" ]]; then
        echo "FAIL: $name: the check said $got, expected $expect"
        cat "$work/$name.out"
        failures=$((failures + 1))
    fi
}

case_ picture_committed       pass '![shot](docs/shot.png)' docs/shot.png
case_ picture_missing         fail '![shot](docs/shot.png)'
case_ picture_not_committed   fail '![shot](docs/shot.untracked)' docs/shot.untracked
case_ titled_link             pass '[a](docs/a.md "the page")'
case_ reference_link          fail $'[a][1]\n\n[1]: docs/gone.md'
case_ html_picture            fail '<img src="docs/gone.png" alt="x">'
case_ heading_here            pass $'# Quillon\n\n## Where the data lives\n\nSee [there](#where-the-data-lives).'
case_ heading_missing         fail $'# Quillon\n\nSee [there](#where-the-data-lives).'
case_ heading_in_other_page   pass '[fw](docs/a.md#firmware-images)'
case_ heading_gone_elsewhere  fail '[fw](docs/a.md#firmware)'
case_ outside_the_checkout    fail '[x](../outside.md)'
case_ web_and_code_ignored    pass $'[site](https://example.com/x.png)\n\n```sh\necho "[x](gone.png)"\n```'
case_ in_docs_relative        pass '[a](./docs/../docs/a.md)'

if ((failures)); then
    echo "$failures case(s) failed"
    exit 1
fi
echo "the link check passed every case"
