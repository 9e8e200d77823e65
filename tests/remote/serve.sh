#!/usr/bin/env bash
# quorlen serve end to end on loopback: the virtual port library served with lpt1 and com1,
# reached through the jar's remote port library (QUORLEN_PORT=remote://...): ports, a COM
# line's bytes, what the allow-list refuses with its reason, a wrong token, the server killed
# and started again between calls, and hostile clients beside a proper one. (Threads of one
# program and the hardware library served: clients.sh.)
# Usage: serve.sh PROBE VIRTUAL JAR WORK
set -uo pipefail
probe=$1 virtual=$2 jar=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pid=
trap '[[ -n $pid ]] && kill $pid 2>/dev/null' EXIT
umask 077
echo "the-token-$RANDOM$RANDOM" >"$work/token"
echo "not-the-token" >"$work/wrong"

# Starts the server (on PORT, 0 for any) and waits for its line: sets $served and $pid.
served=
source "$(dirname "$0")/serving.sh"
start() {
  startserver "$probe" serve --listen "127.0.0.1:$1" --port "$virtual" --allow com1,joystick,lpt1,timing
  served=$address
}
# Runs the calls on stdin through the jar against the server with TOKEN; prints the answers
# and reasons as one line.
calls() {
  QUORLEN_PORT=$served QUORLEN_REMOTE_TOKEN_FILE=$1 java -jar "$jar" run /dev/stdin 2>&1 | tr '\n' '|'
}

start 0
# 1. Ports, a COM line (the virtual loopback), and what is not served.
got=$(calls "$work/token" <<'CALLS'
outport 0x378 0x5a
inport 0x378
inport 0x200
opencom COM1:9600,N,8,1
sendbyte 65
sendbyte 66
readbyte
readbyte
opencom COM2
soundis
closecom
CALLS
)
want="90|remote://*: the server does not serve I/O port 0x200 (quorlen serve --allow ports=..., lpt1..lpt3); INPORT reads 255 there, OUTPORT does nothing|255|true|65|66|COM2: the server does not serve COM2 (quorlen serve --allow com2)|false|*the server does not serve sound*|false|"
[[ $got == $want ]] || fail "served calls: got [$got], want [$want]"

# 1b. The same named by the Java properties, as a program on another machine names it.
got=$(printf 'inport 0x378\ninport 0x200\n' |
  java -Dquorlen.port="$served" -Dquorlen.remote.tokenfile="$work/token" -jar "$jar" run /dev/stdin 2>&1 | tr '\n' '|')
[[ $got == "90|"*"does not serve I/O port 0x200"*"|255|" ]] || fail "by the properties: got [$got]"

# 2. A wrong token: no data, every family answers as one that is not there, with the reason.
got=$(calls "$work/wrong" <<'CALLS'
outport 0x378 0x33
inport 0x378
opencom COM1
joyx
CALLS
)
[[ $got == *"the server refused the connection: wrong token"*"|255|"*"false|"*"32767|" ]] || fail "a wrong token: $got"
grep -q "refused: wrong token" "$work/err" || fail "the server did not log the wrong token: $(cat "$work/err")"
got=$(calls "$work/token" <<<'inport 0x378')
[[ $got == "90|" ]] || fail "the wrong token's OUTPORT reached the port: inport answers [$got]"

# 3. The server killed and started again between two calls on the same port: the next call
# connects again (the virtual library starts afresh, so its port reads 0 at first).
port=${served##*:}
{
  echo "outport 0x378 0x11"; echo "inport 0x378"; echo "delay 1500"; echo "inport 0x378"
  echo "outport 0x378 0x22"; echo "inport 0x378"
} >"$work/restart.calls"
QUORLEN_PORT=$served QUORLEN_REMOTE_TOKEN_FILE=$work/token java -jar "$jar" run "$work/restart.calls" >"$work/restart.out" 2>&1 &
client=$!
sleep 0.7
kill "$pid"; wait "$pid" 2>/dev/null
start "$port"
wait "$client"
got=$(tr '\n' '|' <"$work/restart.out")
[[ $got == "17|0|34|" ]] || fail "across a restart: [$got]"

# 4. Hostile clients, all at once: silent, a half frame after HELLO, an oversize frame, not a
# Quorlen client, a flood of calls whose answers it never reads. Each is let go; meanwhile and
# afterwards a proper client is served at once.
token=$(cat "$work/token")
/usr/bin/python3 - "${served#remote://}" "$token" >"$work/hostile.out" 2>&1 <<'PY' &
import socket, struct, sys, threading, time
host, port = sys.argv[1].rsplit(":", 1)
token = sys.argv[2].encode()
def conn():
    s = socket.create_connection((host, int(port)))
    s.settimeout(30)
    return s
def frame(kind, payload):
    return struct.pack("<IB", len(payload) + 1, kind) + payload
hello = frame(1, b"QRLN" + bytes([1, len(token)]) + token)
def closed(s, seconds):
    """Whether the server closes within `seconds` (reads and drops what comes)."""
    end = time.time() + seconds
    s.settimeout(1)
    while time.time() < end:
        try:
            if s.recv(65536) == b"":
                return True
        except socket.timeout:
            pass
        except ConnectionResetError:
            return True
    return False
results = {}
def silent():
    results["silent"] = closed(conn(), 12)
def half():
    s = conn(); s.sendall(hello); s.recv(16)
    s.sendall(struct.pack("<IB", 50, 2) + b"\x01\x02")
    results["half"] = closed(s, 12)
def oversize():
    s = conn(); s.sendall(hello); s.recv(16)
    s.sendall(struct.pack("<IB", 0x7FFFFFFF, 2))
    results["oversize"] = closed(s, 3)
def stranger():
    s = conn(); s.sendall(frame(1, b"HTTP" + bytes([1, 0])))
    results["stranger"] = closed(s, 3)
def flood():
    s = conn(); s.sendall(hello); s.recv(16)
    s.settimeout(0.2)
    call = frame(2, struct.pack("<IBH", 7, 8, 0x378))
    sent = 0
    try:
        for k in range(200000):
            s.sendall(call * 64); sent += 64
    except (socket.timeout, BrokenPipeError, ConnectionResetError):
        pass
    # Not reading for longer than the server waits for an answer to leave: it has let go by
    # then, and what is read afterwards ends.
    time.sleep(8)
    results["flood"] = closed(s, 5)
threads = [threading.Thread(target=f) for f in (silent, half, oversize, stranger, flood)]
for t in threads: t.start()
for t in threads: t.join()
print(" ".join("%s=%s" % (k, results[k]) for k in sorted(results)))
PY
hostile=$!
sleep 1
got=$(printf 'outport 0x378 0x22\ninport 0x378\n' | calls "$work/token")
[[ $got == "34|" ]] || fail "a client beside hostile ones: [$got]"
wait "$hostile"
out=$(cat "$work/hostile.out")
[[ $out == "flood=True half=True oversize=True silent=True stranger=True" ]] || fail "hostile clients: $out"
grep -q "refused: not a Quorlen client" "$work/err" || fail "the stranger was not refused: $(tail -5 "$work/err")"
got=$(calls "$work/token" <<<'inport 0x378')
[[ $got == "34|" ]] || fail "a client after hostile ones: [$got]"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "quorlen serve: all passed"
