#!/bin/sh
# A run whose peak fits its budget is not refused, and its peak (the summary's "memory peak", the
# process's VmHWM) stays within the budget.
# Usage: memory_budget_fits.sh BUDGET_MIB COMMAND [ARGS...]
budget=$1; shift
out=$(TENDRILLA_MEMORY_BUDGET=${budget}M "$@" 2>&1 </dev/null)
rc=$?
fail() { echo "FAIL: $1"; echo "$out"; exit 1; }
[ "$rc" -eq 0 ] || fail "exit $rc"
peak=$(echo "$out" | sed -n 's/^memory peak \([0-9.]*\) \([KMG]\)iB.*/\1 \2/p')
[ -n "$peak" ] || fail "no memory peak in the summary"
mib=$(echo "$peak" | awk '{ v = $1; if ($2 == "K") v /= 1024; if ($2 == "G") v *= 1024; print int(v + 0.5) }')
[ "$mib" -le "$budget" ] || fail "peak $mib MiB over the budget of $budget MiB"
echo "ok: peak $mib MiB within $budget MiB"
