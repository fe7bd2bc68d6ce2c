#!/usr/bin/env bash
# Traces one good run of the program, with a fresh token in DISCORD_TOKEN,
# and fails if it opens a socket or connects, reads standard input, writes
# standard error, writes standard output other than once with the 9 bytes,
# starts a thread or process, or lets the token's bytes into any system call.
# It traces a run with the token in a file too, as the service's unit hands
# it over, and fails on any system call that the unit's SystemCallFilter=
# would refuse; the unit is not optional, so that no run goes unchecked.
#   checks/trace.sh PATH-TO-PROGRAM UNIT-FILE
# A program that starts the bot connects and runs threads by design: with
# --started it is traced as it identifies to the local Discord, answers
# /ping and stops (tests/started-bot/), and fails if the run fails, if the
# token's bytes go into any system call but a read, or on a system call
# that the unit's filter would refuse.
#   checks/trace.sh --started PATH-TO-PROGRAM UNIT-FILE
set -uo pipefail
started=no
if [ "${1:-}" = --started ]; then started=yes; shift; fi
[ $# -eq 2 ] || { echo "usage: checks/trace.sh [--started] PATH-TO-PROGRAM UNIT-FILE" >&2; exit 2; }
program=$1
unit=$2
[ -f "$unit" ] || { echo "checks/trace.sh: no unit file '$unit': the service's filter cannot be checked" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A token of the usual shape (24.6.38, URL-safe base64), made for this run.
segment() { LC_ALL=C tr -dc 'A-Za-z0-9_-' </dev/urandom | head -c "$1"; }
token="$(segment 24).$(segment 6).$(segment 38)"
token_hex=$(printf '%s' "$token" | od -An -tx1 -v | tr -d ' \n' | sed 's/../\\x&/g')

findings=0
finding() {
    echo "finding: $1"
    [ -z "${2:-}" ] || printf '    %s\n' "$2"
    findings=$((findings + 1))
}
calls() { grep -E "^($1)\(" "$scratch/trace"; }

# -xx prints every string as \xNN escapes, so bytes compare exactly.
strace_options=(-f -qq -xx -s 65536)
if [ "$started" = yes ]; then
    echo "-- waiting for the bot's run against the local Discord, traced (at most 300 s)"
    timeout -k 10 300 python3 "$here/tests/started-bot/check_bot.py" --token="$token" --slower=3 \
        --wrapper="strace ${strace_options[*]} -o $scratch/raw" "$program" -k identifies >"$scratch/run" 2>&1
    code=$?
    sed -E 's/^[0-9]+ +//' "$scratch/raw" >"$scratch/trace"
    echo "-- $(wc -l <"$scratch/trace") system calls traced, the run's status $code"
    [ "$code" -eq 0 ] || finding "the bot's run against the local Discord failed (status $code)" "$(tail -n 15 "$scratch/run")"
    hits=$(grep -F -e "$token_hex" -e "$token" "$scratch/trace" | grep -vE '^(read|pread64|readv|preadv|preadv2)\(') &&
        finding "the token's bytes written in a system call" "$(echo "$hits" | cut -c1-200)"
else
    echo "-- waiting for the traced run (at most 60 s)"
    DISCORD_TOKEN=$token timeout -k 10 60 strace "${strace_options[@]}" -o "$scratch/raw" "$program" </dev/null >"$scratch/out"
    code=$?
    sed -E 's/^[0-9]+ +//' "$scratch/raw" >"$scratch/trace"
    echo "-- $(wc -l <"$scratch/trace") system calls traced, exit status $code"
fi

if [ "$started" = no ]; then
    [ "$code" -eq 0 ] || finding "exit status $code"
    [ "$(od -An -tx1 -v "$scratch/out" | tr -d ' \n')" = "ec9e91eb8f99ed95a8" ] ||
        finding "standard output is not the 9 bytes of the message"

    hits=$(calls 'socket|socketpair|connect|bind|listen|accept|accept4|sendto|sendmsg') &&
        finding "network system calls" "$hits"
    hits=$(calls 'read|readv|pread64|preadv|preadv2' | grep -E '^[a-z0-9]+\(0,') &&
        finding "standard input read" "$hits"
    hits=$(calls 'write|writev|pwrite64|pwritev|pwritev2|sendfile' | grep -E '^[a-z0-9]+\(2,') &&
        finding "standard error written" "$hits"
    hits=$(calls 'clone|clone3|fork|vfork') &&
        finding "a thread or process started" "$hits"

    stdout_writes=$(calls 'write|writev|pwrite64|pwritev|pwritev2|sendfile' | grep -E '^[a-z0-9]+\(1,')
    expected='write(1, "\xec\x9e\x91\xeb\x8f\x99\xed\x95\xa8", 9) = 9'
    if [ "$stdout_writes" = "$expected" ]; then
        echo "standard output: one write of the 9 bytes: $stdout_writes"
    else
        finding "standard output not written exactly once with the 9 bytes" "${stdout_writes:-(no write)}"
    fi

    hits=$(grep -nF -e "$token_hex" -e "$token" "$scratch/trace") &&
        finding "the token's bytes appear in system calls" "$(echo "$hits" | cut -c1-200)"
fi

# The system calls of a group of systemd's (@name), one a line.
expand() {
    local entry
    for entry in "$@"; do
        case $entry in
        @*) systemd-analyze syscall-filter "$entry" | sed -nE 's/^ +([@a-z0-9_-]+)$/\1/p' | while read -r name; do expand "$name"; done ;;
        *) echo "$entry" ;;
        esac
    done
}
if command -v systemd-analyze >/dev/null; then
    # The started run took its token from a file already.
    if [ "$started" = no ]; then
        printf 'trace-check-token\n' >"$scratch/token"
        DISCORD_TOKEN_FILE=$scratch/token timeout -k 10 60 strace -f -qq -o "$scratch/raw-file" "$program" \
            </dev/null >/dev/null
    fi
    # shellcheck disable=SC2046 # each group or name is a word of its own
    allowed=$(comm -23 <(expand $(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$unit") | sort -u) \
        <(expand $(sed -n 's/^SystemCallFilter=~//p' "$unit") | sort -u))
    used=$(sed -E 's/^[0-9]+ +//' "$scratch/raw" "$scratch"/raw-file* 2>/dev/null | grep -oE '^[a-z0-9_]+\(' | tr -d '(' | sort -u)
    outside=$(comm -23 <(echo "$used") <(echo "$allowed"))
    if [ -n "$outside" ]; then
        finding "system calls outside the service's filter in $unit" "${outside//$'\n'/ }"
    else
        echo "every system call of a run, with the token from a file too, is within the service's filter"
    fi
else
    echo "skipped: the service's system-call filter (systemd-analyze not found)"
fi

if [ "$findings" -gt 0 ]; then
    echo "-- $findings finding(s); the whole trace:"
    cut -c1-300 "$scratch/trace"
    exit 1
fi
if [ "$started" = yes ]; then
    echo "the bot identified, answered and stopped; no token in any call but a read"
else
    echo "no socket, no read of standard input, nothing on standard error, no thread, no token in any call"
fi
