#!/usr/bin/env bash
# tools/rename, one case per row, each on a fresh copy of the tree: a name
# it takes gives a tree that says it where the old one was said, and back
# again the very same tree; a name it refuses leaves the tree as it was.
#   check_rename.sh SOURCE-DIR WORK-DIR
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/helpers.sh
. "$(dirname "$0")/../lib/helpers.sh"
src=$1 work=$2
command -v git >/dev/null || { echo "skipped: git not found"; exit 77; }
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: $src is not a git work tree"; exit 77; }
rm -rf "$work"
mkdir -p "$work/source"
copy_tree "$src" "$work/source"
old=$(project_name "$work/source")

# fingerprint DIR: every file's path and content, build directories aside.
fingerprint() {
    (cd "$1" && find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
}

# fresh git|export: a copy of the tree, as a git work tree or as an export.
fresh() {
    rm -rf "$work/tree"
    cp -a "$work/source" "$work/tree"
    if [ "$1" = git ]; then
        (cd "$work/tree" && git init -q && git add -A &&
            git -c user.name=t -c user.email=t@t commit -qm tree)
    fi
    # A build directory in the tree, under an IDE's name: never rewritten.
    mkdir -p "$work/tree/cmake-build-debug"
    touch "$work/tree/cmake-build-debug/CMakeCache.txt"
    echo "$old" >"$work/tree/cmake-build-debug/README.md"
}

rename() { (cd "$work/tree" && tools/rename "$@") >"$work/output" 2>&1; }

failures=0
bad() { echo "FAIL: $*"; sed 's/^/    /' "$work/output"; failures=$((failures + 1)); }

# Names it must refuse, with the exit status and what it says.
while IFS='|' read -r name status said; do
    for kind in git export; do
        fresh "$kind"
        before=$(fingerprint "$work/tree")
        rename "$name" && got=0 || got=$?
        if [ "$got" != "$status" ] || ! grep -q -- "$said" "$work/output"; then
            bad "$kind: '$name': exit $got, not $status with '$said'"
        elif [ "$(fingerprint "$work/tree")" != "$before" ]; then
            bad "$kind: '$name' was refused, but the tree changed"
        fi
    done
done <<'EOF'
a|2|a name is 2 to 17
abcdefghijklmnopqr|2|a name is 2 to 17
Pingbot|2|a name is
9bot|2|a name is
ping--bot|2|a name is
ping-|2|a name is
ping_bot|2|a name is
install|2|CMake keeps it
test|2|CMake keeps it
all|2|CMake keeps it
package|2|CMake keeps it
other|1|is already a word of the docs
bot|1|is already a word of the docs
EOF

# Names it takes: the tree says the new name where it said the old, the
# build directory is left alone, and renaming back gives the same tree.
for kind in git export; do
    for name in pingbot abcdefghijklmnopq "$old-bot" "x$old" "$old"; do
        fresh "$kind"
        before=$(fingerprint "$work/tree")
        if ! rename "$name"; then
            bad "$kind: '$name' was refused"
            continue
        fi
        if [ "$name" = "$old" ]; then
            [ "$(fingerprint "$work/tree")" = "$before" ] || bad "$kind: renaming to the current name changed the tree"
            continue
        fi
        t=$work/tree
        grep -qE "^project\\($name( |\\)|\$)" "$t/CMakeLists.txt" ||
            bad "$kind: '$name': CMakeLists.txt does not name the project $name"
        grep -qx "Upstream-Name: $name" "$t/deploy/copyright" || bad "$kind: '$name': the copyright's Upstream-Name"
        grep -q "^ $name's sources[.]$" "$t/deploy/copyright" || bad "$kind: '$name': the copyright's sources"
        grep -qx "ENTRYPOINT \[\"/usr/bin/$name\"\]" "$t/Containerfile" || bad "$kind: '$name': the image's entry point"
        grep -qx "  name: $name" "$t/deploy/kubernetes/bot.yaml" || bad "$kind: '$name': the StatefulSet's name"
        # The objects named after the bot carry its name too.
        for object in "secretName: $name-token" "name: $name-settings"; do
            grep -qx " *$object" "$t/deploy/kubernetes/bot.yaml" || bad "$kind: '$name': the manifests lack '$object'"
        done
        grep -rq --include="*.md" "create secret generic $name-token " "$t" || bad "$kind: '$name': the README's Secret"
        ! grep -rqE --include="*.md" --include="*.yaml" "(^|[^a-z0-9-])$old-(token|settings)" "$t" ||
            bad "$kind: '$name': a name made from $old is left"
        grep -q "$name-bot\|$name$name" "$t/README.md" "$t/Containerfile" &&
            bad "$kind: '$name': replaced twice: $(grep -o ".\{20\}$name-bot.\{10\}" "$t/README.md" | head -n 1)"
        [ "$(cat "$t/cmake-build-debug/README.md")" = "$old" ] || bad "$kind: '$name': rewrote a build directory"
        # In what the rename rewrites; elsewhere a name is test data.
        # The name as a word, as CI looks for it: "NAME_0.1.0" holds it too.
        left=$(grep -rn -P --exclude-dir=.git --exclude-dir=cmake-build-debug --include='*.md' \
            --include=Containerfile --include=copyright --include=CMakeLists.txt --include='*.yaml' -- \
            "(?<![A-Za-z0-9_])(?<![A-Za-z0-9]-)$old(?![A-Za-z0-9]|-[A-Za-z0-9])" "$t" |
            grep -v -- "-$old\|$old-" || true)
        [ -z "$left" ] || { echo "$left" >"$work/output"; bad "$kind: '$name': still says $old"; }
        if ! rename "$name"; then bad "$kind: '$name' a second time was refused"; fi
        if ! rename "$old"; then
            bad "$kind: '$name' back to '$old' was refused"
        elif [ "$(fingerprint "$t")" != "$before" ]; then
            (cd "$work" && diff -r source tree --exclude=.git --exclude=cmake-build-debug | head -n 20 >output) || true
            bad "$kind: '$name' and back is not the tree it was"
        fi
    done
done

# From one new name to another, and a new name refused after a rename.
fresh git
if ! { rename pingbot && rename ping-bot-two && grep -q "^project(ping-bot-two" "$work/tree/CMakeLists.txt"; }; then
    bad "pingbot then ping-bot-two"
fi
rename other && bad "ping-bot-two to other was taken"

[ "$failures" = 0 ] || { echo "$failures rename cases failed"; exit 1; }
echo "renames: every case right or refused with the tree unchanged"
