#!/usr/bin/env bash
# quorlen probe from quorlen.jar alone, copied where nothing else of dist/ lies: it runs the
# probe the jar carries (extracted beside the jar's natives), as the README's first step.
# Usage: probe.sh JAVA DIST WORK
set -uo pipefail
java=$1 dist=$2 work=$3
rm -rf "$work" && mkdir -p "$work/alone" "$work/tmp"
cp "$dist/quorlen.jar" "$work/alone/"
out=$(cd "$work" && "$java" "-Djava.io.tmpdir=$work/tmp" -jar "$work/alone/quorlen.jar" probe 2>&1)
status=$?
echo "$out"
[[ $status -eq 0 ]] || { echo "FAIL: quorlen probe exited $status"; exit 1; }
[[ $out == "quorlen-probe: what the Linux hardware port library reaches"* ]] ||
  { echo "FAIL: not the probe's report"; exit 1; }
grep -q '^Other I/O ports: ' <<<"$out" || { echo "FAIL: the report is not whole"; exit 1; }
