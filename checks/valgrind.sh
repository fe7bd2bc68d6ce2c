#!/usr/bin/env bash
# Runs the program under memcheck with and without a token, once from a file:
# any error or any block definitely or indirectly lost fails.
#   checks/valgrind.sh PATH-TO-VARNOK
set -uo pipefail
varnok=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'valgrind-check-token\n' >"$scratch/token"

status=0
for setting in "" "DISCORD_TOKEN=valgrind-check-token" "DISCORD_TOKEN_FILE=$scratch/token"; do
    echo "-- valgrind with ${setting:-no token}"
    env -u DISCORD_TOKEN -u DISCORD_TOKEN_FILE $setting \
        valgrind --quiet --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
        "$varnok" >"$scratch/out" 2>"$scratch/report"
    code=$?
    cat "$scratch/report"
    if [ "$code" -ne 0 ] || [ -s "$scratch/report" ]; then
        echo "finding: exit status $code, report above"
        status=1
    else
        echo "no error, nothing lost"
    fi
done
exit "$status"
