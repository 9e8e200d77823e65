#!/usr/bin/env bash
# Runs the AsUser tests of the Linux port library as an ordinary user (nobody), so nothing
# passes only because the tests run as root. As root it first makes the devices they need:
# ttyQ0, a node of root and the group uucp, mode 660, with the numbers of /dev/null (opened
# by mistake it reaches nothing); parallel-port and GPIO stand-ins for the lpt fixture:
# parportQ of root and the group lp, mode 660, and parportU and gpiochipU of the user's own.
# Usage: asuser.sh LINUXPORT_TESTS LPTFAKE FOLDER
set -euo pipefail
tests=$1 lptfake=$2 dir=$3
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
touch "$dir/parportQ" "$dir/parportU" "$dir/gpiochipU"
chown root:lp "$dir/parportQ"
chmod 660 "$dir/parportQ"
chown nobody:nogroup "$dir/parportU" "$dir/gpiochipU"
chmod 600 "$dir/parportU" "$dir/gpiochipU"
exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- env QUORLEN_TEST_DIR="$dir/work" \
  QUORLEN_COM5="$dir/ttyQ0" QUORLEN_QUIET=1 QUORLEN_JOYSTICK="$dir/no-joystick" \
  QUORLEN_SOUND=quorlen_nosuchdevice QUORLEN_IOPORTS="$dir/no-ports" \
  QUORLEN_LPT1="$dir/parportQ" QUORLEN_LPT2="$dir/parportU" \
  QUORLEN_LPT3="$dir/gpiochipU:0,1,2,3,4,5,6,7" LD_PRELOAD="$lptfake${LD_PRELOAD:+:$LD_PRELOAD}" \
  "$tests" --gtest_filter='AsUser.*'
