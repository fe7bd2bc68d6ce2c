# shellcheck shell=bash
# Sourced by the test scripts that count checks of their own
# (tests/system/run, tests/container/run), copy the tree (tests/growth/grow
# too) or need the program's name (checks/, bench/startup/run, .ci/run).

# project_name TREE: the name that TREE's CMakeLists.txt gives its project,
# which its program, unit, token path, package, manual page and image take.
project_name() {
    sed -nE 's/^project\(([A-Za-z0-9_.+-]+).*/\1/p' "$1/CMakeLists.txt" | head -n 1
}

# starts_bot TREE: TREE's main starts the bot (bot_add_program(... STARTS_BOT)),
# as a fork's does once grown; its program then connects rather than ends.
starts_bot() {
    grep -qE '^bot_add_program\(.*[[:space:]]STARTS_BOT\)' "$1/CMakeLists.txt"
}

# say TEXT: a heading.
say() { printf '\n== %s\n' "$*"; }

# check NAME COMMAND...: one test. Its output is shown, indented, if it
# fails; passed and failed count the results.
passed=0 failed=0
check() {
    local out
    if out=$("${@:2}" 2>&1); then
        echo "passed: $1"
        passed=$((passed + 1))
    else
        echo "FAILED: $1"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}

# fail TEXT: ends the check it is in; each runs in a subshell of its own.
fail() {
    echo "$*"
    exit 1
}

# tree_files [OPTION...]: the files that `git ls-files OPTION...` lists in
# the work tree of the current directory and that are there, each ended by
# a NUL. Left out: directories (a repository inside the tree), and
# whatever lies in a build directory that git was not told to ignore, one
# that holds a CMakeCache.txt, under whatever name an IDE gives it.
tree_files() {
    local builds file dir
    builds=$(git ls-files --others --exclude-standard -- '*CMakeCache.txt' | sed -n 's|/CMakeCache\.txt$|/|p')
    git ls-files -z "$@" | while IFS= read -r -d '' file; do
        { [ -e "$file" ] && [ ! -d "$file" ]; } || continue
        while IFS= read -r dir; do
            if [ -n "$dir" ] && [[ $file == "$dir"* ]]; then continue 2; fi
        done <<<"$builds"
        printf '%s\0' "$file"
    done
}

# copy_tree FROM TO: what git has or would add in the work tree FROM (not
# build directories, nor files deleted but not yet removed from git), into
# the directory TO.
copy_tree() {
    local to
    to=$(cd "$2" && pwd) || return 1
    (cd "$1" && tree_files --cached --others --exclude-standard | xargs -0 -r cp --parents -P -t "$to")
}
