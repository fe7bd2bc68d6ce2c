#!/usr/bin/env bash
# Installs a build into a scratch prefix whose path holds a space and checks
# the systemd unit that the install laid down, as one of its forms:
# oneshot, the unit alone, for the self-test program; connected, with
# deploy/10-connected.conf beside it, for a bot that connects (whichever the
# build installs itself); or template, NAME@.service, whose instances share
# the bot's shards, with that drop-in and deploy/20-cluster.conf (where the
# build starts the bot: its unit and drop-in the same bytes as the
# connected unit's, and each instance its own DISCORD_CLUSTER_ID):
#   verify     systemd-analyze verify passes on it without a word, ExecStart=
#              naming the installed program and Documentation= its installed
#              manual page;
#   exposure   systemd-analyze security rates it at most its form's figure
#              (0.2 and 1.1), and nothing is exposed but what its comments
#              name as staying;
#   connected  (the connected form) it runs until stopped and says when it
#              is connected (Type=notify), is restarted on failure but not
#              on 78, with a watchdog and a start limit that an outage
#              cannot use up, starts after network-online.target, which it
#              wants, gives the bot's 5 s stop more than that
#              (TimeoutStopSec=), and has the network: PrivateNetwork=no,
#              AF_UNIX AF_INET AF_INET6 only.
# Exits 77 (skipped) where systemd-analyze is missing, and verify where man is.
# With PLANT, a sed script, the installed unit and drop-in are edited with it
# first: the canaries plant in them what each check must flag.
#   check_unit.sh verify|exposure|connected oneshot|connected|template BUILD-DIR CONFIG WORK-DIR [PLANT]
set -euo pipefail
what=$1 form=$2 build=$3 config=$4 work=$5 plant=${6:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$source_dir/tests/lib/helpers.sh"
name=$(project_name "$source_dir")

if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze not found (Debian: apt-get install systemd)"
    exit 77
fi

# Each check and canary in a directory of its own: under ctest -j they run
# side by side.
prefix="$work/$what-$form${plant:+-canary-$(printf '%s' "$plant" | md5sum | cut -c1-8)}/prefix with space"
rm -rf "$(dirname "$prefix")"
cmake --install "$build" --config "$config" --prefix "$prefix" >/dev/null
units="$prefix/lib/systemd/system"
unit="$units/$name.service"
drop_ins="$unit.d"
[ -f "$unit" ] || { echo "no unit at $unit"; exit 1; }
# What the build installs beside the unit: the drop-in, 0644, exactly where
# systemd reads it, and the template with its two, where the program starts
# the bot; else nothing.
# (A directory's mode is the installer's umask's; a file's is the build's.)
beside=$(cd "$units" && find . -mindepth 1 ! -name "$name.service" \
    \( -type d -printf '%p/\n' -o -printf '%p %m\n' \) | sort)
if grep -qx 'BOT_PROGRAM_STARTS_BOT:INTERNAL=ON' "$build/CMakeCache.txt"; then
    # With interactions over HTTP (bot/http/), the socket systemd holds for them.
    socket=()
    [ ! -d "$source_dir/bot/http" ] || socket=("./$name.socket 644")
    expected=$(printf '%s\n' "./$name.service.d/" "./$name.service.d/10-connected.conf 644" "./$name@.service 644" \
        "./$name@.service.d/" "./$name@.service.d/20-cluster.conf 644" "./$name@.service.d/10-connected.conf 644" \
        "${socket[@]}" | sort)
    [ "$beside" = "$expected" ] ||
        { echo "finding: beside the unit the build installs '${beside//$'\n'/, }', not '${expected//$'\n'/, }'"; exit 1; }
    # systemd applies drop-ins in the order of their names, wherever they
    # are: the package's sort before an operator's 50-*.conf, which wins.
    for conf in "$units/$name.service.d"/*.conf "$units/$name@.service.d"/*.conf; do
        [[ $(basename "$conf") < 50- ]] ||
            { echo "finding: $(basename "$conf") sorts after an operator's 50-*.conf and would override it"; exit 1; }
    done
    # The template's sandbox is the connected unit's.
    for file in "$name@.service:$name.service" "$name@.service.d/10-connected.conf:$name.service.d/10-connected.conf"; do
        cmp -s "$units/${file%%:*}" "$units/${file#*:}" ||
            { echo "finding: ${file%%:*} is not the same as ${file#*:}"; exit 1; }
    done
    if [ "$form" = template ]; then
        unit="$units/$name@.service"
        drop_ins="$unit.d"
    fi
    # The installed drop-in is the one checked.
    [ "$form" != oneshot ] || rm -rf "$drop_ins"
else
    [ -z "$beside" ] || { echo "finding: a program that does not start the bot installs '${beside//$'\n'/, }'"; exit 1; }
    [ "$form" != template ] || { echo "only a program that starts the bot installs the template"; exit 2; }
    # A drop-in that no build of this tree installs: the source's.
    if [ "$form" = connected ]; then
        mkdir "$drop_ins"
        cp "$source_dir/deploy/10-connected.conf" "$drop_ins/"
    fi
fi
files=("$unit")
[ "$form" = oneshot ] || files+=("$drop_ins"/*.conf)
[ -z "$plant" ] || sed -i -e "$plant" "${files[@]}"

# The value a setting ends with, the unit's lines first, then its drop-ins';
# an empty assignment clears what came before, as for systemd's lists.
setting() { # setting KEY [1 for a list]
    awk -v key="$1" -v list="${2:-0}" -F= '
        $1 == key { value = ($2 == "" ? "" : (list && value != "" ? value " " : "") substr($0, length(key) + 2)) }
        END { print value }' "${files[@]}"
}
seconds() { # seconds VALUE: a time span of systemd's (30s, 1min, 500ms) in seconds, or -1
    awk -v v="$1" 'BEGIN {
        if (v ~ /^[0-9]+$/) { print v; exit }
        if (match(v, /^[0-9]+(ms|s|sec|min|m)$/)) {
            n = v + 0; u = substr(v, length(n "") + 1)
            print (u == "ms" ? n / 1000 : (u == "min" || u == "m" ? n * 60 : n)); exit
        }
        print -1 }'
}

case $what in
verify)
    # verify checks that Documentation= names a manual page that man finds.
    if ! command -v man >/dev/null; then
        echo "skipped: man not found, which systemd-analyze verify asks of Documentation= (Debian: apt-get install man-db)"
        exit 77
    fi
    exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
    if [ "$form" = template ]; then
        # Each instance is one process of those that share the shards, with
        # the settings they share from one file.
        grep -qx 'Environment=DISCORD_CLUSTER_ID=%i' "$drop_ins/20-cluster.conf" ||
            { echo "finding: the instance does not set DISCORD_CLUSTER_ID=%i"; exit 1; }
        grep -qx 'EnvironmentFile=/etc/%p/cluster.conf' "$drop_ins/20-cluster.conf" ||
            { echo "finding: the instances do not share /etc/%p/cluster.conf"; exit 1; }
    fi
    if [ "$exec_start" != "\"$prefix/bin/$name\"" ]; then
        echo "ExecStart=$exec_start does not name the installed program $prefix/bin/$name"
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
    # The interactions' socket, where the bot has one: beside its service.
    if [ -f "$units/$name.socket" ] && [ "$form" = connected ]; then
        if ! said=$(MANPATH="$prefix/share/man" systemd-analyze verify "$units/$name.socket" 2>&1) || [ -n "$said" ]; then
            echo "systemd-analyze verify of $name.socket:"
            echo "$said"
            exit 1
        fi
        echo "systemd-analyze verify: $name.socket passed, silent"
    fi
    ;;
exposure)
    report=$(systemd-analyze security --offline=true "$unit")
    echo "$report" | grep -E '✗|Overall'
    # The exposures that stay, each with its reason in the unit's comments.
    allowed='RootDirectory=/RootImage=|DeviceAllow='
    most=0.2
    if [ "$form" != oneshot ]; then
        allowed+='|PrivateNetwork=|IPAddressDeny=|RestrictAddressFamilies=~AF_\(INET\|INET6\)|RestrictAddressFamilies=~AF_UNIX'
        most=1.1
    fi
    exposed=$(echo "$report" | sed -nE 's/^✗ ([^ ]+) .*/\1/p' | grep -vxE "$allowed" || true)
    level=$(echo "$report" | sed -nE 's/.*Overall exposure level for [^:]+: ([0-9.]+).*/\1/p')
    if [ -n "$exposed" ]; then
        echo "exposed, and not named in the unit as staying: ${exposed//$'\n'/ }"
        exit 1
    fi
    if [ -z "$level" ] || ! awk -v level="$level" -v most="$most" 'BEGIN { exit !(level <= most) }'; then
        echo "overall exposure ${level:-unknown}, above $most"
        exit 1
    fi
    echo "overall exposure $level, at most $most"
    ;;
connected)
    findings=()
    [ "$(setting Type)" = notify ] || findings+=("Type=$(setting Type), not notify: the bot says when it is connected")
    [ "$(setting NotifyAccess)" = main ] || findings+=("NotifyAccess=$(setting NotifyAccess), not main")
    [ "$(setting Restart)" = on-failure ] || findings+=("Restart=$(setting Restart), not on-failure")
    grep -qw 78 <<<"$(setting RestartPreventExitStatus 1)" ||
        findings+=("RestartPreventExitStatus= lacks 78: a token Discord refused would be restarted for ever")
    restart_sec=$(seconds "$(setting RestartSec)")
    start_sec=$(seconds "$(setting TimeoutStartSec)")
    awk -v s="$start_sec" 'BEGIN { exit !(s > 15) }' ||
        findings+=("TimeoutStartSec=$(setting TimeoutStartSec): not more than the bot's 15 s bound on a start")
    watchdog_sec=$(seconds "$(setting WatchdogSec)")
    awk -v s="$watchdog_sec" 'BEGIN { exit !(s > 83) }' ||
        findings+=("WatchdogSec=$(setting WatchdogSec): not more than the 83 s in which the bot mends a dead connection")
    awk -v s="$watchdog_sec" 'BEGIN { exit !(s <= 600) }' ||
        findings+=("WatchdogSec=$(setting WatchdogSec): a frozen bot would stay so for more than 10 minutes")
    if [ "$form" = template ]; then
        # Each instance locks through Redis, and runs only the shards the
        # shared settings give it: without them, every shard.
        grep -qw redis-server.service <<<"$(setting After 1)" ||
            findings+=("not ordered After=redis-server.service, which the instances lock through")
        grep -qx 'AssertFileNotEmpty=/etc/%p/cluster.conf' "${files[@]}" ||
            findings+=("no AssertFileNotEmpty=/etc/%p/cluster.conf: without the settings, each instance runs every shard")
    fi
    # Discord out of reach makes each start last TimeoutStartSec=: that must
    # never use up the start limit, which is for crash loops.
    interval=$(seconds "$(setting StartLimitIntervalSec 1)")
    burst=$(setting StartLimitBurst 1)
    awk -v i="$interval" -v b="${burst:-0}" -v c="$((start_sec + restart_sec))" 'BEGIN { exit !(i > 0 && b * c > i) }' ||
        findings+=("StartLimitBurst=${burst:-} in StartLimitIntervalSec=$(setting StartLimitIntervalSec 1): an outage would use it up")
    grep -qw network-online.target <<<"$(setting After 1)" || findings+=("not ordered After=network-online.target")
    grep -qw network-online.target <<<"$(setting Wants 1)" || findings+=("network-online.target not in Wants=")
    stop_sec=$(seconds "$(setting TimeoutStopSec)")
    awk -v s="$stop_sec" 'BEGIN { exit !(s > 5) }' ||
        findings+=("TimeoutStopSec=$(setting TimeoutStopSec): not more than the bot's 5 s stop")
    awk -v s="$stop_sec" 'BEGIN { exit !(s <= 30) }' ||
        findings+=("TimeoutStopSec=$(setting TimeoutStopSec): a stuck bot would hold its stop for more than 30 s")
    [ "$(setting PrivateNetwork)" = no ] || findings+=("PrivateNetwork=$(setting PrivateNetwork): the bot has no network")
    families=$(tr ' ' '\n' <<<"$(setting RestrictAddressFamilies 1)" | grep . | sort | tr '\n' ' ')
    [ "$families" = "AF_INET AF_INET6 AF_UNIX " ] ||
        findings+=("RestrictAddressFamilies= allows '${families% }', not AF_UNIX AF_INET AF_INET6")
    [ -z "$(setting IPAddressDeny 1)" ] || findings+=("IPAddressDeny=$(setting IPAddressDeny 1): Discord may be unreachable")
    if [ ${#findings[@]} -gt 0 ]; then
        printf 'finding: %s\n' "${findings[@]}"
        exit 1
    fi
    echo "connected: Type=notify, Restart=on-failure after $restart_sec s but not on 78, watchdog $watchdog_sec s," \
        "after network-online.target, TimeoutStopSec=$stop_sec s, AF_UNIX AF_INET AF_INET6"
    ;;
*)
    echo "unknown check: $what"
    exit 2
    ;;
esac
