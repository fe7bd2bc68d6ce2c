#!/usr/bin/env bash
# Checks that a built program is what Debian's hardened builds make, and that
# it asks for no glibc symbol version newer than 2.34.
#   checks/hardening.sh PATH-TO-PROGRAM COMPILE_COMMANDS.JSON SOURCE-FILE-NAME
set -uo pipefail
program=$1
commands=$2
source=$3
oldest_glibc=2.34

findings=0
ok() { echo "ok: $1"; }
finding() { echo "finding: $1"; findings=$((findings + 1)); }

header=$(readelf -h "$program")
dynamic=$(readelf -d "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")

if grep -q 'Type:.*DYN' <<<"$header" && grep -qE 'FLAGS_1.*PIE' <<<"$dynamic"; then
    ok "position-independent executable"
else
    finding "not a position-independent executable"
fi
if grep -q 'GNU_RELRO' <<<"$segments"; then
    ok "RELRO segment"
else
    finding "no RELRO segment (-z relro)"
fi
if grep -qE '\(BIND_NOW\)|FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"; then
    ok "symbols bound at load, so RELRO covers the GOT (-z now)"
else
    finding "lazy binding: RELRO is partial (-z now missing)"
fi
if grep -q '__stack_chk_fail' <<<"$symbols"; then
    ok "stack protector in use (__stack_chk_fail)"
else
    finding "no stack protector in the program (__stack_chk_fail missing)"
fi
# Fortification rewrites only calls whose buffer sizes it cannot prove safe
# at compile time, so a fortified build may import no __*_chk at all; what
# proves it is the compile command below.
fortified=$(grep -oE '__[a-z0-9_]+_chk' <<<"$symbols" | grep -v '^__stack_chk' | sort -u | tr '\n' ' ')
echo "note: fortified libc calls imported: ${fortified:-none}"

# What the binary cannot show: the flags every source of the program was built with.
source_command=$(grep -F "\"command\":" "$commands" | grep -F "/$source" | head -n 1)
if grep -qe -fstack-protector-strong <<<"$source_command"; then
    ok "$source is compiled with -fstack-protector-strong"
else
    finding "$source is compiled without -fstack-protector-strong"
fi
# The build adds no level of its own where the toolchain sets one.
compiler=$(sed -E 's/.*"command": "([^ ]+) .*/\1/' <<<"$source_command")
if level=$(grep -oE -- '-D_FORTIFY_SOURCE=[23]' <<<"$source_command"); then
    ok "$source is compiled with $level"
elif level=$("$compiler" -O2 -dM -E -x c++ /dev/null | grep -oE '_FORTIFY_SOURCE [23]'); then
    ok "$source is compiled with $level, as $compiler sets it"
else
    finding "$source is compiled without _FORTIFY_SOURCE=2 or 3"
fi

newest=$(readelf -V -W "$program" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
if [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$oldest_glibc" | sort -V | tail -n 1)" = "$oldest_glibc" ]; then
    ok "newest glibc symbol version needed: $newest (at most $oldest_glibc)"
else
    finding "needs glibc ${newest:-?}, newer than $oldest_glibc:"
    readelf -V -W "$program" | grep -E "GLIBC_$newest" | sed 's/^/    /'
fi

[ "$findings" -eq 0 ] || { echo "$findings finding(s) in $program"; exit 1; }
echo "$program is built hardened"
