#!/usr/bin/env bash
# Runs a command with the network lines' peers on loopback and COMn mapped to them:
#   withpeers.sh PEERS FOLDER COMMAND...
#   COM1   rfc2217:// ser2net, in front of one end of a socat pty pair (the other end is
#          $QUORLEN_NET_PTY, and ser2net's end $QUORLEN_NET_DEVICE, for stty)
#   COM2   rfc2217:// the peers' loop server (modem lines looped, data echoed)
#   COM3   socket://  a raw echo        COM4   rfc2217:// a server that never answers
#   COM5   rfc2217:// a TCP echo that knows no Telnet
#   COM6   rfc2217:// a server that goes away at the first data byte
#   COM7   rfc2217:// a port where nothing listens
#   COM8   rfc2217:// a host whose name does not resolve (a label of 70 characters, which
#          the resolver refuses before asking any server: no wait on this machine's DNS)
#   COM9   rfc2217:// a server that sends malformed Telnet first
#   COM10  socket:127.0.0.1 (no port): not a network address
#   COM11  rfc2217:// 64 KiB of data first, then a server like COM2's
#   COM12  rfc2217:// a raw device that sends NMEA sentences without end and reads nothing
#   COM13..COM17  rfc2217:// servers like COM2's that, once an open is done, send IAC NOP
#          without end (13), NOTIFY-MODEMSTATE without end (14), a subnegotiation that never
#          ends (15), DO and DONT COM-PORT-OPTION without end reading nothing more (16), or
#          nothing, reading nothing more (17)
#   COM18  socket://  a server that never reads
# $QUORLEN_NET_RESTART restarts ser2net (the line it serves goes away and comes back).
# Windows programs under Wine reach the same ports: Wine's sockets are the host's.
set -euo pipefail
peers=$1 dir=$2
shift 2
command -v ser2net >/dev/null || { echo "SKIPPED: no ser2net (tools/setup test installs it)"; exit 77; }
rm -rf "$dir" && mkdir -p "$dir"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ ! -f $dir/ser2net.pid ]] || kill "$(cat "$dir/ser2net.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$peers" "$dir/ports" &
pids+=($!)
socat "pty,raw,echo=0,link=$dir/device" "pty,raw,echo=0,link=$dir/pty" &
pids+=($!)
for _ in $(seq 500); do [[ -e $dir/ports && -e $dir/device && -e $dir/pty ]] && break; sleep 0.01; done
[[ -e $dir/ports ]] || { echo "withpeers.sh: the peers did not start" >&2; exit 1; }
port() { awk -v r="$1" '$1 == r {print $2}' "$dir/ports"; }

# ser2net on the spare port, for the pty; -u: no UUCP lock files (they need /var/lock).
cat >"$dir/ser2net.yaml" <<YAML
connection: &line
  accepter: telnet(rfc2217),tcp,127.0.0.1,$(port spare)
  connector: serialdev,$dir/device,9600n81,local
  options:
    kickolduser: true
YAML
listening() {  # listening PORT: whether a socket listens there (/proc/net/tcp, state 0A)
  grep -qi "^ *[0-9]*: 0100007F:$(printf '%04X' "$1") [0-9A-F:]* 0A" /proc/net/tcp
}
start() {
  ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >>"$dir/ser2net.log" 2>&1 &
  for _ in $(seq 500); do listening "$(port spare)" && return 0; sleep 0.01; done
  echo "withpeers.sh: ser2net does not listen" >&2
  cat "$dir/ser2net.log" >&2
  return 1
}
start
cat >"$dir/restart" <<RESTART
#!/usr/bin/env bash
kill \$(cat "$dir/ser2net.pid") 2>/dev/null
for _ in \$(seq 500); do grep -qi "^ *[0-9]*: 0100007F:$(printf '%04X' "$(port spare)") [0-9A-F:]* 0A" /proc/net/tcp || break; sleep 0.01; done
ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >>"$dir/ser2net.log" 2>&1 &
for _ in \$(seq 500); do grep -qi "^ *[0-9]*: 0100007F:$(printf '%04X' "$(port spare)") [0-9A-F:]* 0A" /proc/net/tcp && exit 0; sleep 0.01; done
exit 1
RESTART
chmod +x "$dir/restart"

export QUORLEN_COM1="rfc2217://127.0.0.1:$(port spare)"
export QUORLEN_COM2="rfc2217://127.0.0.1:$(port loop)"
export QUORLEN_COM3="socket://127.0.0.1:$(port raw)"
export QUORLEN_COM4="rfc2217://127.0.0.1:$(port silent)"
export QUORLEN_COM5="rfc2217://127.0.0.1:$(port plain)"
export QUORLEN_COM6="rfc2217://127.0.0.1:$(port drop)"
export QUORLEN_COM7="rfc2217://127.0.0.1:$(port refused)"
export QUORLEN_COM8="rfc2217://$(printf 'a%.0s' {1..70}).invalid:2217"
export QUORLEN_COM9="rfc2217://127.0.0.1:$(port hostile)"
export QUORLEN_COM10="socket://127.0.0.1"
export QUORLEN_COM11="rfc2217://127.0.0.1:$(port chatty)"
export QUORLEN_COM12="rfc2217://127.0.0.1:$(port stream)"
export QUORLEN_COM13="rfc2217://127.0.0.1:$(port nops)"
export QUORLEN_COM14="rfc2217://127.0.0.1:$(port notify)"
export QUORLEN_COM15="rfc2217://127.0.0.1:$(port endless)"
export QUORLEN_COM16="rfc2217://127.0.0.1:$(port storm)"
export QUORLEN_COM17="rfc2217://127.0.0.1:$(port unread)"
export QUORLEN_COM18="socket://127.0.0.1:$(port silent)"
export QUORLEN_NET_PTY="$dir/pty" QUORLEN_NET_DEVICE="$dir/device" QUORLEN_NET_RESTART="$dir/restart"
# A ser2net that a test restarted is the cleanup's too.
"$@"
