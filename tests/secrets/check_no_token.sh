#!/usr/bin/env bash
# No file of the tree holds a string in the shape of a Discord bot token:
# secret scanners flag that shape, and a fork's push could be refused for
# it. Tests and benches make their tokens at run time. A token planted in
# a scratch file (made here, in pieces) must be found first.
#   check_no_token.sh SOURCE-DIR
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/helpers.sh
. "$(dirname "$0")/../lib/helpers.sh"
cd "$1"
# A user id in base64, a timestamp, an HMAC: what scanners look for.
shape='[MNO][A-Za-z0-9_-]{23,27}\.[A-Za-z0-9_-]{6}\.[A-Za-z0-9_-]{27,}'
canary=$(mktemp)
trap 'rm -f "$canary"' EXIT
printf 'TOKEN = "%s.%s.%s"\n' "MTExMTExMTExMTExMTExMTEx" "bench0" "$(printf 'bench%.0s' {1..6})be" >"$canary"
grep -qP "$shape" "$canary" || { echo "the check finds no token in its canary"; exit 1; }
if git rev-parse --git-dir >/dev/null 2>&1; then
    found=$(tree_files --cached --others --exclude-standard | xargs -0 -r grep -nP -I -- "$shape" || true)
else
    found=$(grep -rnP -I --exclude-dir=.git --exclude-dir='build*' -- "$shape" . || true)
fi
[ -z "$found" ] || { echo "token-shaped strings in the tree:"; echo "$found"; exit 1; }
echo "no token-shaped string in the tree; the canary's was found"
