#!/usr/bin/env bash
# The Windows remote port library (in remote_clients.exe, under Wine) against quorlen serve on
# this host, serving the virtual library on loopback.
# Usage: wine.sh SERVER SERVED ARCH PREFIX PROGRAM WORK
set -uo pipefail
server=$1 served=$2 arch=$3 prefix=$4 program=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
umask 077
echo "wine-token-$RANDOM$RANDOM" >"$work/token"
"$server" serve --listen 127.0.0.1:0 --port "$served" --allow com1,joystick,lpt1,timing \
  --token-file "$work/token" >"$work/out" 2>"$work/err" &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
address=
for _ in $(seq 200); do
  address=$(sed -n 's/^quorlen serve: serving .* on \(remote:[^ ]*\)$/\1/p' "$work/out")
  [[ -n $address ]] && break
  sleep 0.05
done
[[ -n $address ]] || { echo "quorlen serve did not start: $(cat "$work/err")"; exit 1; }
QUORLEN_REMOTE=$address QUORLEN_REMOTE_TOKEN_FILE="Z:$work/token" \
  "$here/../../tools/wine-run" "$arch" "$prefix" "$work" "$program"
