#!/usr/bin/env bash
# Runs the AsUser tests of the Linux port library as an ordinary user (nobody), so nothing
# passes only because the tests run as root. As root it first makes the devices they need:
# ttyQ0, a node of root and the group uucp, mode 660, with the numbers of /dev/null (opened
# by mistake it reaches nothing).
# Usage: asuser.sh LINUXPORT_TESTS FOLDER
set -euo pipefail
tests=$1 dir=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "[  SKIPPED ] not root: the devices of another owner cannot be made"
  exit 0
fi
rm -rf "$dir"
mkdir -p "$dir"
chmod 755 "$dir"
mknod "$dir/ttyQ0" c 1 3
chown root:uucp "$dir/ttyQ0"
chmod 660 "$dir/ttyQ0"
exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- env QUORLEN_TEST_DIR="$dir/work" \
  QUORLEN_COM5="$dir/ttyQ0" QUORLEN_QUIET=1 QUORLEN_JOYSTICK="$dir/no-joystick" \
  QUORLEN_SOUND=quorlen_nosuchdevice QUORLEN_IOPORTS="$dir/no-ports" \
  "$tests" --gtest_filter='AsUser.*'
