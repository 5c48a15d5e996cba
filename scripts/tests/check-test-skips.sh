#!/usr/bin/env bash
# Feeds scripts/check-test-skips small ctest JUnit reports: a skip fails the run whatever its
# words, unless the skipped test is one of the hardware tests; disabled helpers and passes pass.
set -euo pipefail
source_dir=$(cd "${1:?usage: $0 <source folder>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# report <file> <testcase elements...>
report() {
  local file=$1
  shift
  { echo '<?xml version="1.0" encoding="UTF-8"?>'; echo '<testsuite name="(empty)">'; printf '%s\n' "$@"
    echo '</testsuite>'; } >"$work/$file"
}
skip() { # skip <name> <reason>
  printf '<testcase name="%s" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>[ RUN      ] %s\n/src/Tests.cpp:95: Skipped\n%s\n\n[  SKIPPED ] %s (0 ms)\n</system-out></testcase>' \
    "$1" "$1" "$2" "$1"
}
passed='<testcase name="Suite.Passes" status="run"><system-out></system-out></testcase>'
disabled='<testcase name="Race.DISABLED_Writer" status="disabled"><system-out>Disabled</system-out></testcase>'

# expect <exit code> <file> <description> [text the output must hold]
expect() {
  local want=$1 file=$2 what=$3 text=${4:-}
  local got=0
  "$source_dir/scripts/check-test-skips" "$work/$file" >"$work/out" 2>&1 || got=$?
  if [ "$got" = "$want" ] && { [ -z "$text" ] || grep -qF -- "$text" "$work/out"; }; then
    echo "ok: $what"
  else
    echo "FAILED: $what (exit $got, wanted $want)"; cat "$work/out"; failures=$((failures + 1))
  fi
}

report clean.xml "$passed" "$disabled"
expect 0 clean.xml "passed and disabled tests pass"
report hardware.xml "$passed" \
  "$(skip 'Algorithms/SecurityKeyHardware.EnrolsSignsAndLogsIn/ECDSA  # GetParam() = 4-byte object &lt;00-00 00-00&gt;' 'set CVL_HARDWARE_SECURITY_KEY=1 with a FIDO2 key plugged in')" \
  "$(skip 'Algorithms/SecurityKeyHardware.EnrolsSignsAndLogsIn/Ed25519  # GetParam() = 4-byte object &lt;01-00 00-00&gt;' 'set CVL_HARDWARE_SECURITY_KEY=1 with a FIDO2 key plugged in')"
expect 0 hardware.xml "the security-key hardware tests may skip"
for reason in "Missing package weston: weston is missing" "no Xvfb" "Xvfb could not be started" \
              "set CVL_HARDWARE_SECURITY_KEY=1 with a FIDO2 key plugged in"; do
  report worded.xml "$passed" "$(skip KeyFilter.ReadsTheLayout "$reason")"
  expect 1 worded.xml "a skip worded \"$reason\" fails" "KeyFilter.ReadsTheLayout: $reason"
done
report code.xml '<testcase name="InstallDeps.Services" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out></system-out></testcase>'
expect 1 code.xml "a skip by exit code fails" "InstallDeps.Services: SKIP_RETURN_CODE=77"

[ "$failures" -eq 0 ]
