#!/usr/bin/env bash
# Installs a build into a scratch prefix whose path holds a space and checks
# the systemd unit that the install laid down:
#   verify    systemd-analyze verify passes on it without a word, ExecStart=
#             naming the installed program and Documentation= its installed
#             manual page;
#   exposure  systemd-analyze security rates it at most 1.0, and nothing is
#             exposed but what the unit's comments name.
# Exits 77 (skipped) where systemd-analyze is missing, and verify where man is.
# With PLANT, a sed script, the installed unit is edited with it first: the
# canaries plant in it what each check must flag.
#   check_unit.sh verify|exposure BUILD-DIR CONFIG WORK-DIR [PLANT]
set -euo pipefail
what=$1 build=$2 config=$3 work=$4 plant=${5:-}

if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze not found (Debian: apt-get install systemd)"
    exit 77
fi

prefix="$work/$what${plant:+-canary}/prefix with space"
rm -rf "$(dirname "$prefix")"
cmake --install "$build" --config "$config" --prefix "$prefix" >/dev/null
unit="$prefix/lib/systemd/system/varnok.service"
[ -f "$unit" ] || { echo "no unit at $unit"; exit 1; }
[ -z "$plant" ] || sed -i -e "$plant" "$unit"

case $what in
verify)
    # verify checks that Documentation= names a manual page that man finds.
    if ! command -v man >/dev/null; then
        echo "skipped: man not found, which systemd-analyze verify asks of Documentation= (Debian: apt-get install man-db)"
        exit 77
    fi
    exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
    if [ "$exec_start" != "\"$prefix/bin/varnok\"" ]; then
        echo "ExecStart=$exec_start does not name the installed program $prefix/bin/varnok"
        exit 1
    fi
    # verify exits 0 on a key it does not know or a value it cannot parse,
    # which it then ignores: any word from it is a finding.
    if ! said=$(MANPATH="$prefix/share/man" systemd-analyze verify "$unit" 2>&1) || [ -n "$said" ]; then
        echo "systemd-analyze verify:"
        echo "$said"
        exit 1
    fi
    echo "systemd-analyze verify: passed, silent; ExecStart=$exec_start"
    ;;
exposure)
    report=$(systemd-analyze security --offline=true "$unit")
    echo "$report" | grep -E '✗|Overall'
    # The exposures that stay, each with its reason in the unit.
    allowed='RootDirectory=/RootImage=|DeviceAllow='
    exposed=$(echo "$report" | sed -nE 's/^✗ ([^ ]+) .*/\1/p' | grep -vxE "$allowed" || true)
    level=$(echo "$report" | sed -nE 's/.*Overall exposure level for [^:]+: ([0-9.]+).*/\1/p')
    if [ -n "$exposed" ]; then
        echo "exposed, and not named in the unit as staying:" $exposed
        exit 1
    fi
    if [ -z "$level" ] || ! awk -v level="$level" 'BEGIN { exit !(level <= 1.0) }'; then
        echo "overall exposure ${level:-unknown}, above 1.0"
        exit 1
    fi
    echo "overall exposure $level, at most 1.0"
    ;;
*)
    echo "unknown check: $what"
    exit 2
    ;;
esac
