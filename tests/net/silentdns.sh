#!/usr/bin/env bash
# Runs the Resolver tests against a name resolver that never answers: in network and mount
# namespaces of their own, /etc/resolv.conf names 127.0.0.1, where a UDP socket takes every
# query and answers none, and COM1..COM11 name hosts it is asked about. The tests run as
# nobody: a limit on threads (RLIMIT_NPROC) binds only an ordinary user.
# Usage: silentdns.sh FOLDER NET_TESTS [ARG...]
set -euo pipefail
dir=$1
shift
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: not root: the namespaces of a resolver that never answers cannot be made"
  exit 77
fi
if [[ ${QUORLEN_SILENTDNS_INSIDE:-} != 1 ]]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  chown nobody "$dir"
  exec env QUORLEN_SILENTDNS_INSIDE=1 unshare --net --mount "$0" "$dir" "$@"
fi
ip link set lo up
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:5\n' >"$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf
socat -u UDP-RECV:53,bind=127.0.0.1 /dev/null &
dns=$!
trap 'kill $dns 2>/dev/null || true' EXIT
for _ in $(seq 500); do grep -q '^ *[0-9]*: 0100007F:0035 ' /proc/net/udp && break; sleep 0.01; done
for n in $(seq 10); do export "QUORLEN_COM$n=rfc2217://stall$n.quorlen.test:2217"; done
export QUORLEN_COM11=rfc2217://stall1.quorlen.test:2217
setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@" --gtest_filter='Resolver.*'
