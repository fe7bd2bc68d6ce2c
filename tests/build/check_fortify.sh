#!/usr/bin/env bash
# Every compile of the build that asks glibc to fortify its calls is
# optimised: glibc fortifies only optimised code, and otherwise warns and
# checks nothing, so a build type whose flags lose their -O would turn the
# hardening off unseen.
#   check_fortify.sh BUILD-DIR
set -euo pipefail
commands=$1/compile_commands.json
[ -f "$commands" ] || { echo "skipped: no $commands"; exit 77; }
fortified=$(grep -E '"command": ".*-D_FORTIFY_SOURCE=[1-3]' "$commands" || true)
unoptimised=$(grep -vE -- ' -O([1-3sgz]|fast)( |")' <<<"$fortified" | grep . || true)
if [ -n "$unoptimised" ]; then
    echo "fortified but not optimised:"
    echo "$unoptimised" | sed -E 's/.* -o ([^ ]+) .*/    \1/'
    exit 1
fi
echo "$(grep -c . <<<"$fortified") fortified compiles, each optimised"
