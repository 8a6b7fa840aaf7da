#!/bin/sh
# Runs a command that must fail on bad input: non-zero exit, exactly one line on stderr that
# contains the expected text, and no output file left behind.
# Usage: expect_error.sh EXPECTED_TEXT OUTPUT_FILE COMMAND [ARGS...]
expected=$1; output=$2; shift 2
err=$(mktemp)
"$@" >/dev/null 2>"$err" </dev/null
rc=$?
lines=$(grep -c '' "$err")
text=$(cat "$err"); rm -f "$err"
fail() { echo "FAIL: $1"; echo "stderr was: $text"; exit 1; }
[ "$rc" -ne 0 ] || fail "exit code 0"
[ "$lines" -eq 1 ] || fail "$lines lines on stderr, wanted 1"
case "$text" in *"$expected"*) ;; *) fail "stderr does not mention '$expected'" ;; esac
[ ! -e "$output" ] || fail "$output was left behind"
ls -a "$(dirname "$output")" 2>/dev/null | grep -qE '\.(tmp-|tendrilla-)' && fail "a staging folder was left behind"
echo "ok: $text"
