#!/usr/bin/env bash
# Runs the program under memcheck with and without a token, once from a file:
# any error or any block definitely or indirectly lost fails. DPP's own
# leaks at start-up are suppressed (dpp.supp); the canary, which loads DPP
# and leaks three times itself (at its start-up, in a shared library's and
# in main), must be caught with exactly those, or the check fails.
#   checks/valgrind.sh PATH-TO-VARNOK PATH-TO-LEAK-CANARY
set -uo pipefail
varnok=$1
canary=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'valgrind-check-token\n' >"$scratch/token"

# memcheck SETTING PROGRAM: runs PROGRAM with SETTING as its only token variable.
memcheck() {
    env -u DISCORD_TOKEN -u DISCORD_TOKEN_FILE $1 valgrind --quiet --error-exitcode=99 --leak-check=full --num-callers=30 \
        --suppressions="$(dirname "$0")/dpp.supp" \
        --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
        "$2" >"$scratch/out" 2>"$scratch/report"
}

status=0
for setting in "" "DISCORD_TOKEN=valgrind-check-token" "DISCORD_TOKEN_FILE=$scratch/token"; do
    echo "-- valgrind with ${setting:-no token}"
    memcheck "$setting" "$varnok"
    code=$?
    cat "$scratch/report"
    if [ "$code" -ne 0 ] || [ -s "$scratch/report" ]; then
        echo "finding: exit status $code, report above"
        status=1
    else
        echo "no error, nothing lost"
    fi
done

echo "-- valgrind on the leak canary, which must be caught"
memcheck "" "$canary"
code=$?
caught=$(grep -c 'definitely lost in loss record' "$scratch/report")
sites=0
# Frames as memcheck names them, a compiler's clone suffix and all.
for site in 'leakAtLoad .*\(leak_canary_library\.cpp:' '__static_initialization_and_destruction_0.* \(leak_canary\.cpp:' \
    ': main \(leak_canary\.cpp:'; do
    grep -qE "$site" "$scratch/report" && sites=$((sites + 1))
done
if [ "$code" -eq 99 ] && [ "$caught" -eq 3 ] && [ "$sites" -eq 3 ]; then
    echo "the canary's 3 leaks caught, at its start-up, at its library's and in main; DPP's suppressed"
else
    cat "$scratch/report"
    echo "finding: the canary exited $code with $caught leak(s) reported at $sites of its 3 places, not its own 3"
    status=1
fi
exit "$status"
