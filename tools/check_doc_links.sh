#!/usr/bin/env bash
# Checks that every local link of the documentation leads somewhere: the file or folder a link
# names is in the checkout (tracked by git when the folder is a git checkout, so that a file
# that .gitignore drops counts as missing) and a #heading exists in the page it points into.
# Links in fenced code blocks and links with a scheme (http:, mailto:, ...) are not checked.
# Usage: check_doc_links.sh SOURCE_DIR [PAGE.md ...] (default: *.md and docs/*.md of SOURCE_DIR)
set -euo pipefail
root=$(realpath "$1")
shift
cd "$root"
if (($#)); then
    pages=("$@")
else
    shopt -s nullglob
    pages=(*.md docs/*.md)
fi
git_checkout=false
git -C "$root" rev-parse --is-inside-work-tree &>/dev/null && git_checkout=true

# The page's text without its fenced code blocks.
prose() { awk '/^[[:space:]]*(```|~~~)/ { fenced = !fenced; next } !fenced' "$1"; }

# The anchors of a page's headings, one a line, as GitHub makes them: lower case, punctuation
# dropped, blanks to hyphens.
anchors() {
    prose "$1" | sed -n 's/^#\{1,6\}[[:space:]]\{1,\}//p' | sed 's/[[:space:]]*#*[[:space:]]*$//' |
        tr '[:upper:]' '[:lower:]' | sed 's/[^[:alnum:] _-]//g; s/ /-/g'
}

# Link targets: inline links and pictures "](target)" or "](target "title")", reference
# definitions "[name]: target" and HTML src="…"/href="…".
targets() {
    prose "$1" | grep -oE '\]\([^) ]+( +"[^"]*")?\)' | sed -E 's/^\]\(([^) ]+).*/\1/' || true
    prose "$1" | sed -nE 's/^ {0,3}\[[^]]+\]: +([^ ]+).*/\1/p'
    prose "$1" | grep -oE '(src|href)="[^"]+"' | sed -E 's/^[a-z]+="(.*)"$/\1/' || true
}

tracked() {
    if $git_checkout; then
        [[ -n $(git -C "$root" ls-files -- "$1" | head -n1) ]]
    else
        [[ -e $1 ]]
    fi
}

failures=0
checked=0
for page in "${pages[@]}"; do
    [[ -f $page ]] || { echo "FAIL: no page $page"; failures=$((failures + 1)); continue; }
    dir=$(dirname "$page")
    while IFS= read -r target; do
        [[ -z $target || $target =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue
        checked=$((checked + 1))
        path=${target%%#*}
        fragment=
        [[ $target == *'#'* ]] && fragment=${target#*#}
        file=$page
        if [[ -n $path ]]; then
            file=$(realpath -m --relative-to="$root" "$dir/$path")
            if [[ $file == ../* ]] || ! tracked "$file"; then
                echo "FAIL: $page links $target, which is not in the checkout"
                failures=$((failures + 1))
                continue
            fi
        fi
        if [[ -n $fragment && $file == *.md ]] && ! anchors "$file" | grep -qxF -- "$fragment"; then
            echo "FAIL: $page links $target, but $file has no heading #$fragment"
            failures=$((failures + 1))
        fi
    done < <(targets "$page")
done
if ((failures)); then
    echo "$failures broken link(s)"
    exit 1
fi
echo "$checked local link(s) in ${#pages[@]} page(s) lead somewhere"
