#!/usr/bin/env bash
# grow takes the developer's tree as it is, new files too, and makes a git
# work tree of it, whose files checks/run's format stage then finds: tried
# on a clone of the source with a file that git has not yet been told of.
#   check_grow.sh SOURCE-DIR WORK-DIR
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/helpers.sh
. "$(dirname "$0")/../lib/helpers.sh"
src=$1 work=$2
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: $src is not a git work tree"; exit 77; }
[ ! -e "$src/bot" ] || { echo "skipped: $src is grown already"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
git clone -q "$src" "$work/tree"
# What the developer's tree holds and the clone does not: its uncommitted files.
(cd "$src" && tree_files --others --exclude-standard --modified | xargs -0 -r cp --parents -P -t "$work/tree")
printf '// new\nint newFile();\n' >"$work/tree/include/NewFile.h"
"$work/tree/tests/growth/grow" "$work/grown" >/dev/null
[ -f "$work/grown/include/NewFile.h" ] || { echo "grow left out a file that git has not been told of"; exit 1; }
files=$(git -C "$work/grown" ls-files | wc -l)
git -C "$work/grown" ls-files --error-unmatch include/NewFile.h main.cpp bot/commands/Ping.cpp >/dev/null 2>&1 ||
    { echo "the grown tree is not a git work tree that holds its files ($files files)"; exit 1; }
echo "grown: $files files in a git work tree, the new file among them"

# A destination that exists is refused, and left as it was.
mkdir -p "$work/taken"
echo mine >"$work/taken/file"
if "$work/tree/tests/growth/grow" "$work/taken" >"$work/said" 2>&1 ||
    ! grep -q "already exists" "$work/said" || [ "$(cat "$work/taken/file")" != mine ]; then
    echo "grow did not refuse a destination that exists: $(cat "$work/said")"
    exit 1
fi
# A tree whose main.cpp no longer has what the README tells a fork to
# change is refused, naming the file, not grown as if it had been.
sed -i '/^\/\/ apart, listed beside main\.cpp in CMakeLists\.txt, and get Token from main\.$/d' \
    "$work/tree/main.cpp"
if "$work/tree/tests/growth/grow" "$work/unchanged" >"$work/said" 2>&1 ||
    ! grep -q "main.cpp no longer has what the README tells a fork to change" "$work/said"; then
    echo "grow went on with an edit that changed nothing: $(cat "$work/said")"
    exit 1
fi
echo "refused: a destination that exists, and a main.cpp without the line to grow at"
