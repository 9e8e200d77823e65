#!/usr/bin/env bash
# The remote port library in a program of ours (remote_clients) against quorlen serve on this
# host: the virtual library served on loopback, then the hardware library with lpt1 on the
# ppdev stand-in (the program's INPORT reaching its register through the server). ARCH native
# runs the program here (under the build's sanitizer, where it has one), win32 or win64 under
# Wine in PREFIX (a Windows program reaching a Linux server).
# Its COM1 is a pty that socat echoes, wired as a loopback plug by the null-modem fixture.
# Usage: clients.sh SERVER SERVED ARCH PREFIX PROGRAM WORK HARDWARE LPTFAKE NULLMODEM
set -uo pipefail
server=$1 served=$2 arch=$3 prefix=$4 program=$5 work=$6 hardware=$7 lptfake=$8 nullmodem=$9
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
umask 077
echo "wine-token-$RANDOM$RANDOM" >"$work/token"
pid=
echoer=
trap '[[ -n $pid ]] && kill $pid 2>/dev/null; [[ -n $echoer ]] && kill $echoer 2>/dev/null' EXIT
source "$here/serving.sh"
run() {
  if [[ $arch == native ]]; then
    QUORLEN_REMOTE=$address QUORLEN_REMOTE_TOKEN_FILE="$work/token" "$program" "$@"
  else
    QUORLEN_REMOTE=$address QUORLEN_REMOTE_TOKEN_FILE="Z:$work/token" \
      "$here/../../tools/wine-run" "$arch" "$prefix" "$work" "$program" "$@"
  fi
}
status=0
startserver QUORLEN_VIRTUAL_JOYSTICK=circle "$server" serve --listen 127.0.0.1:0 --port "$served" \
  --allow com1,joystick,lpt1,sound,timing
run --gtest_filter='RemoteClients.*' || status=1
kill "$pid"; wait "$pid" 2>/dev/null
touch "$work/parport0"
socat "pty,raw,echo=0,link=$work/com1" PIPE &
echoer=$!
for _ in $(seq 200); do [[ -e $work/com1 ]] && break; sleep 0.02; done
startserver LD_PRELOAD="$lptfake $nullmodem" QUORLEN_LPTFAKE_LOG="$work/lpt.log" QUORLEN_LPT1="$work/parport0" \
  QUORLEN_LPT2=none QUORLEN_LPT3=none QUORLEN_IOPORTS="$work/no-ports" QUORLEN_COM1="$work/com1" \
  QUORLEN_NULLMODEM_A="$work/com1" QUORLEN_NULLMODEM_STATE="$work/cable" \
  "$server" serve --listen 127.0.0.1:0 --port "$hardware" --allow lpt1,com1
run --gtest_filter='RemoteHardware.*' || status=1
grep -q "PPWDATA 0xa5 parport0" "$work/lpt.log" || { echo "no PPWDATA reached the stand-in"; status=1; }
exit $status
