#!/usr/bin/env bash
# Holds the manual page to the unit and the token reader: FILES names the token
# file that the unit loads, the bound it gives is the reader's, and no name
# (such as DISCORD_TOKEN_FILE) is hyphenated across a line at any common
# width. Its exit statuses and variables are held to what the program does
# by the program tests (ManualPage.*).
#   check_manual.sh SOURCE-DIR PAGE NAME [FILE SED-SCRIPT]
# PAGE is the page as the build made it, NAME the program's, which the
# unit's template takes. With FILE and SED-SCRIPT, the check runs on a copy
# of what it reads, with FILE (page, or a path relative to SOURCE-DIR)
# edited by the script: its canaries plant what it must flag.
set -uo pipefail
src=$1 page=$2 name=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for file in deploy/service.in include/BotToken.h; do
    mkdir -p "$scratch/$(dirname "$file")"
    cp "$src/$file" "$scratch/$file"
done
cp "$page" "$scratch/page"
sed -i "s/@PROJECT_NAME@/$name/g" "$scratch/deploy/service.in"
if [ $# -ge 5 ]; then
    sed -i -e "$5" "$scratch/$4"
fi
src=$scratch page=$scratch/page
findings=0
finding() { echo "finding: $*"; findings=$((findings + 1)); }

# The lines of one section of the page's source, escapes undone.
section() { awk -v name="$1" '/^\.SH / { on = ($2 == name) ; next } on' "$page" | sed 's/\\-/-/g; s/\\~/ /g'; }

unit=$src/deploy/service.in
loaded=$(sed -nE 's/^LoadCredential=[^:]+:(.*)/\1/p' "$unit")
asserted=$(sed -nE 's/^AssertFileNotEmpty=(.*)/\1/p' "$unit")
page_token=$(section FILES | awk 'prev == ".TP" && /^\.I / { print $2; exit } { prev = $0 }')
[ "$page_token" = "$loaded" ] || finding "FILES names '$page_token' as the token file, the unit loads '$loaded'"
[ "$asserted" = "$loaded" ] || finding "the unit asserts '$asserted' but loads '$loaded'"

bound=$(sed -nE 's/.*maxTokenFileSize = ([0-9 *]+);.*/\1/p' "$src/include/BotToken.h")
bound=$((bound))
page_bound=$(section ENVIRONMENT | tr '\n' ' ' | grep -oE '\(([0-9]+) bytes\)' | grep -oE '[0-9]+')
[ "$page_bound" = "$bound" ] || finding "the page's bound is '${page_bound:-none}' bytes, the reader's $bound"
section ENVIRONMENT | tr '\n' ' ' | grep -qE "$((bound / 1024)) KiB" || finding "the page does not give the bound as $((bound / 1024)) KiB"
# Wherever the page gives the bound, it gives the reader's.
mentions=$( (section ENVIRONMENT; section FILES) | tr '\n' ' ' | grep -oE '[0-9]+ [KMG]iB' | sort -u | tr '\n' ',')
[ "$mentions" = "$((bound / 1024)) KiB," ] ||
    finding "the page gives the bound as '${mentions%,}', the reader's is $((bound / 1024)) KiB"

if command -v groff >/dev/null; then
    for width in $(seq 50 130); do
        broken=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL="${width}n" "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
            grep -nE '[A-Z0-9_]{2,}(‐|-)$' || true)
        [ -z "$broken" ] || finding "at $width columns a name is hyphenated across lines: $broken"
    done
else
    echo "note: groff not found: hyphenation not checked (Debian: apt-get install groff)"
fi

[ "$findings" -eq 0 ] || exit 1
echo "$name(1) matches the unit and the reader: $page_token; $bound bytes"
