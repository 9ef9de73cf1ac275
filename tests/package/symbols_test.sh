#!/bin/bash
# symbols_test.sh LIBQELTRBS LIBTRBWIN32 EXPORT_LIST HEADER
# libqeltrbs exports exactly its export list, which is exactly the entry
# points its header declares; the platform library puts none of its Win32
# names into a program's global namespace (each carries "trbwin32_"), and
# libqeltrbs asks for none unprefixed.
set -euo pipefail
qeltrbs=$1 trbwin32=$2 export_list=$3 header=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

exported=$(nm -D --defined-only "$qeltrbs" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort)
listed=$(sed -n 's/^ *\([A-Za-z][A-Za-z0-9_]*\);$/\1/p' "$export_list" | sort)
declared=$(sed -n 's/^QEL_API [a-z0-9_]* *\**\([A-Za-z][A-Za-z0-9]*\)(.*/\1/p' "$header" | sort)
[ -n "$declared" ] || fail "no QEL_API declarations found in $header"
diff <(echo "$listed") <(echo "$declared") >/dev/null ||
  fail "the export list and the header differ: $(diff <(echo "$listed") <(echo "$declared") | grep '^[<>]' | tr '\n' ' ')"
diff <(echo "$exported") <(echo "$listed") >/dev/null ||
  fail "libqeltrbs exports other than its list: $(diff <(echo "$exported") <(echo "$listed") | grep '^[<>]' | tr '\n' ' ')"

platform_c=$(nm -D --defined-only "$trbwin32" | awk '$2 != "A" && $3 !~ /^_Z/ {print $3}')
[ -n "$platform_c" ] || fail "libtrbwin32 exports no C functions"
unprefixed=$(echo "$platform_c" | grep -v '^trbwin32_' || true)
[ -z "$unprefixed" ] || fail "libtrbwin32 exports Win32 names: $(echo $unprefixed)"
names=$(echo "$platform_c" | sed 's/^trbwin32_//')
asked=$(nm -D --undefined-only "$qeltrbs" | awk '{sub(/@.*/, "", $2); print $2}' | grep -Fxf <(echo "$names") || true)
[ -z "$asked" ] || fail "libqeltrbs asks for unprefixed Win32 names: $(echo $asked)"
echo "libqeltrbs exports its $(echo "$listed" | wc -l) entry points only; libtrbwin32 $(echo "$platform_c" | wc -l) prefixed names"
