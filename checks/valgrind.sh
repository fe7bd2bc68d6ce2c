#!/usr/bin/env bash
# Runs the program under memcheck with and without a token, once from a file:
# any error or any block definitely or indirectly lost fails. DPP's own
# leaks at start-up are suppressed (dpp.supp); the canary, which loads DPP
# and leaks three times itself (at its start-up, in a shared library's and
# in main), must be caught with exactly those, or the check fails.
#   checks/valgrind.sh PATH-TO-PROGRAM PATH-TO-LEAK-CANARY
# A program that starts the bot runs until it is stopped, on threads whose
# blocks are DPP's to free: with --started it is run under memcheck as it
# identifies to the local Discord, answers /ping and stops
# (tests/started-bot/), and fails on any memory error or a failed run; the
# canary, which overflows a heap block, must draw an error under the same
# options.
#   checks/valgrind.sh --started PATH-TO-PROGRAM PATH-TO-OVERFLOW-CANARY
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "${1:-}" = --started ]; then
    program=$2
    canary=$3
    here=$(cd "$(dirname "$0")/.." && pwd)
    options="valgrind --quiet --error-exitcode=99 --leak-check=no --num-callers=30 --log-file=$scratch/memcheck.%p"
    echo "-- waiting for the bot's run against the local Discord, under memcheck (at most 600 s)"
    timeout -k 10 600 python3 "$here/tests/started-bot/check_bot.py" --slower=10 --wrapper="$options" "$program" \
        -k identifies >"$scratch/run" 2>&1
    code=$?
    status=0
    if [ "$code" -ne 0 ]; then
        tail -n 20 "$scratch/run"
        echo "finding: the bot's run under memcheck failed (status $code)"
        status=1
    fi
    if grep -q . "$scratch"/memcheck.*; then
        cat "$scratch"/memcheck.*
        echo "finding: memcheck reported errors, above"
        status=1
    elif [ "$code" -eq 0 ]; then
        echo "no memory error while the bot identified, answered and stopped"
    fi
    rm -f "$scratch"/memcheck.*
    echo "-- the overflow canary under the same options, which must draw an error"
    # shellcheck disable=SC2086 # the options are words
    timeout -k 10 120 $options "$canary" overflow >/dev/null 2>&1
    if grep -q 'Invalid write' "$scratch"/memcheck.*; then
        echo "the canary's overflow reported"
    else
        cat "$scratch"/memcheck.* 2>/dev/null
        echo "finding: the canary's overflow was not reported"
        status=1
    fi
    exit "$status"
fi

program=$1
canary=$2
printf 'valgrind-check-token\n' >"$scratch/token"

# memcheck SETTING PROGRAM: runs PROGRAM with SETTING as its only token variable.
memcheck() {
    env -u DISCORD_TOKEN -u DISCORD_TOKEN_FILE ${1:+"$1"} timeout -k 10 300 valgrind --quiet --error-exitcode=99 --leak-check=full --num-callers=30 \
        --suppressions="$(dirname "$0")/dpp.supp" \
        --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
        "$2" >"$scratch/out" 2>"$scratch/report"
}

status=0
for setting in "" "DISCORD_TOKEN=valgrind-check-token" "DISCORD_TOKEN_FILE=$scratch/token"; do
    echo "-- valgrind with ${setting:-no token}"
    memcheck "$setting" "$program"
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
