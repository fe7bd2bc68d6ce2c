#!/usr/bin/env bash
# The Kubernetes manifests' bounds, as the bot keeps its own: a grace
# period longer than the bot's 5 s stop (and short of a stuck one's
# minutes), and a liveness probe that waits out the 83 s in which the bot
# mends a dead connection, so that a resuming bot is not killed. The
# container test plays the manifests without their probes; these hold
# them as written.
#   check_manifests.sh MANIFEST [SED-PLANT]
set -euo pipefail
manifest=$1
if [ -n "${2:-}" ]; then
    planted=$(mktemp)
    trap 'rm -f "$planted"' EXIT
    sed -e "$2" "$1" >"$planted"
    manifest=$planted
fi
# probe NAME FIELD: the field of the named probe, as the manifest sets it.
probe() {
    awk -v probe="$1:" -v field="$2:" '
        $1 == probe { on = 1; indent = index($0, probe); next }
        on && index($0, $1) <= indent { on = 0 }
        on && $1 == field { print $2; exit }' "$manifest"
}
findings=()
grace=$(awk '$1 == "terminationGracePeriodSeconds:" { print $2; exit }' "$manifest")
[ -n "$grace" ] && [ "$grace" -gt 5 ] ||
    findings+=("terminationGracePeriodSeconds=${grace:-unset}: not more than the bot's 5 s stop")
[ -z "$grace" ] || [ "$grace" -le 60 ] ||
    findings+=("terminationGracePeriodSeconds=$grace: a stuck bot would hold its pod for more than a minute")
period=$(probe livenessProbe periodSeconds)
failures=$(probe livenessProbe failureThreshold)
alive=$(( ${period:-10} * ${failures:-3} ))
[ "$alive" -gt 83 ] ||
    findings+=("livenessProbe: ${alive} s unhealthy kills the pod, not more than the 83 s in which the bot mends a dead connection")
period=$(probe startupProbe periodSeconds)
failures=$(probe startupProbe failureThreshold)
started=$(( ${period:-10} * ${failures:-3} ))
[ "$started" -ge 120 ] ||
    findings+=("startupProbe: ${started} s to start, less than a process that waits its turn for the identify lock needs")
if [ ${#findings[@]} -gt 0 ]; then
    printf 'finding: %s\n' "${findings[@]}"
    exit 1
fi
echo "manifests: a ${grace} s grace period, ${alive} s unhealthy before a restart, ${started} s to start"
