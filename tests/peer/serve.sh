#!/usr/bin/env bash
# quorlen peer end to end: the modem script served on a pty and over RFC 2217, driven through
# the Linux hardware library (quorlen --hardware run) and through pyserial's RFC 2217 client
# (Debian's python3-serial, a client nobody here wrote); a bad script, and a link that is
# there already, refused.
# Usage: serve.sh LAUNCHER EXAMPLES WORK
set -uo pipefail
quorlen=$1 examples=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT

# Starts `quorlen peer ARGS...` and waits for its "serving on" line: sets $served to where.
served=
start() {
  local out=$work/peer.$RANDOM
  "$quorlen" peer "$@" >"$out" 2>"$out.err" &
  pids+=($!)
  for _ in $(seq 300); do
    served=$(sed -n 's/^quorlen peer: serving on \([^ ]*\).*/\1/p' "$out")
    [[ -n $served ]] && return 0
    sleep 0.05
  done
  fail "quorlen peer $* did not start: $(cat "$out.err")"
  return 1
}

# The calls that send TEXT, one sendbyte a character (\r as 13).
says() {
  local text=$1 k
  for ((k = 0; k < ${#text}; k++)); do
    local c=${text:k:1}
    if [[ $c == '|' ]]; then echo "sendbyte 13"; else printf 'sendbyte %d\n' "'$c"; fi
  done
}
# N readbyte calls.
reads() { for ((k = 0; k < $1; k++)); do echo readbyte; done; }
# The codes of TEXT as readbyte prints them ('|' for CR, '~' for LF).
codes() {
  local text=$1 k out=()
  for ((k = 0; k < ${#text}; k++)); do
    local c=${text:k:1}
    case $c in '|') out+=(13) ;; '~') out+=(10) ;; *) out+=("$(printf '%d' "'$c")") ;; esac
  done
  echo "${out[*]}"
}

# 1. The modem over RFC 2217 through our own library: its lines too.
if start "$examples/modem.peer" --rfc2217 127.0.0.1:0; then
  {
    # The script sets CTS and DSR as it starts: their notices come with the opening's answers
    # or just after.
    echo "opencom COM1:9600,N,8,1"; echo "timeout 3000"; echo "delay 300"; echo CTS; echo DSR; echo DCD
    says "AT|"; reads 6
    says "ATDT5551234|"; reads 16; echo DCD
    says "+++"; reads 6
    says "ATH|"; reads 6; echo DCD; echo closecom
  } >"$work/modemcalls"
  got=$(QUORLEN_COM1=$served QUORLEN_QUIET=1 "$quorlen" --hardware run "$work/modemcalls" 2>&1 | tr '\n' ' ')
  modemwant="true 3000 true true false $(codes '|~OK|~') $(codes '|~CONNECT 9600|~') true $(codes '|~OK|~') $(codes '|~OK|~') false true "
  [[ $got == "$modemwant" ]] || fail "rfc2217 modem through Quorlen: got [$got], want [$modemwant]"

  # 1b. The same through spy:, then its log replayed over RFC 2217 (the lines too) and on a
  # pty (the bytes, four times as fast): the program gets the same answers.
  modem=$served
  got=$(QUORLEN_COM1="spy:$served?log=$work/modem.log" QUORLEN_QUIET=1 "$quorlen" --hardware run "$work/modemcalls" 2>&1 | tr '\n' ' ')
  [[ $got == "$modemwant" ]] || fail "the modem through spy:: got [$got], want [$modemwant]"
  for _ in $(seq 100); do grep -q ' close$' "$work/modem.log" 2>/dev/null && break; sleep 0.05; done
  for part in " open 9600,N,8,1 COM1 (rfc2217://" ' program "A' ' device "' ' device dcd on' ' device dcd off' ' close'; do
    grep -qF -- "$part" "$work/modem.log" || fail "the spy log has no [$part]: $(head -c 2000 "$work/modem.log")"
  done
  if start --replay "$work/modem.log" --rfc2217 127.0.0.1:0; then
    got=$(QUORLEN_COM1=$served QUORLEN_QUIET=1 "$quorlen" --hardware run "$work/modemcalls" 2>&1 | tr '\n' ' ')
    [[ $got == "$modemwant" ]] || fail "the log replayed over rfc2217: got [$got], want [$modemwant]"
  fi
  if start --replay "$work/modem.log" --speed 4 --pty "$work/replayed"; then
    {
      echo "opencom $work/replayed:9600,N,8,1"; echo "timeout 3000"
      says "AT|"; reads 6; says "ATDT5551234|"; reads 16; says "+++"; reads 6; says "ATH|"; reads 6; echo closecom
    } >"$work/ptycalls"
    got=$(QUORLEN_QUIET=1 "$quorlen" --hardware run "$work/ptycalls" 2>&1 | tr '\n' ' ')
    want="true 3000 $(codes '|~OK|~') $(codes '|~CONNECT 9600|~') $(codes '|~OK|~') $(codes '|~OK|~') true "
    [[ $got == "$want" ]] || fail "the log replayed on a pty: got [$got], want [$want]"
  fi
  out=$("$quorlen" peer --replay "$examples/modem.peer" --pty "$work/never" 2>&1)
  [[ $? == 1 && $out == *"not a spy log"* ]] || fail "--replay of a script: $out"
  served=$modem
fi

# 2. pyserial's RFC 2217 client against the same server (each connection starts afresh).
if [[ -n $served ]] && /usr/bin/python3 -c 'import serial' 2>/dev/null; then
  out=$(/usr/bin/python3 - "$served" <<'PY' 2>&1
import sys, serial
s = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=3)
s.write(b"AT\r")
ok = s.read(6)
s.write(b"ATDT1\r")
connect = s.read(16)
import time
deadline = time.time() + 3
while not s.cd and time.time() < deadline:
    time.sleep(0.05)
print(ok == b"\r\nOK\r\n", connect == b"\r\nCONNECT 9600\r\n", s.cts, s.dsr, s.cd)
s.close()
PY
)
  [[ $out == "True True True True True" ]] || fail "pyserial's rfc2217 client: $out"
else
  fail "python3-serial is missing (tools/setup test installs it)"
fi

# 2b. Hostile clients, one after the other, against the echo served over RFC 2217: a storm
# of Telnet commands from a client that never reads, a subnegotiation without end, one far
# too long, a data flood never read back, a client that goes mid-frame. Each is let go (a
# client that reads nothing for 5 s) or ignored, and a plain client is served after them.
if start "$examples/echo.peer" --rfc2217 127.0.0.1:0; then
  out=$(timeout 60 /usr/bin/python3 - "$served" <<'PY' 2>&1
import socket, sys, time
host, port = sys.argv[1][len("rfc2217://"):].rsplit(":", 1)
def connect():
    s = socket.create_connection((host, int(port)), timeout=10)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    return s
def flood(payload, seconds=12):
    # Sends without reading until the server lets go, or for `seconds`.
    s = connect()
    s.settimeout(1)
    end = time.time() + seconds
    try:
        while time.time() < end:
            s.sendall(payload)
    except (OSError, socket.timeout):
        pass
    s.close()
IAC, SB, SE, WILL, DO, COMPORT = 255, 250, 240, 251, 253, 44
flood(bytes([IAC, WILL, COMPORT, IAC, DO, 0]) * 4096)           # a storm of commands
flood(bytes([IAC, SB, COMPORT, 1]) + b"\x00" * 65536)            # a subnegotiation without end
s = connect(); s.sendall(bytes([IAC, SB, COMPORT, 1]) + b"x" * 5000 + bytes([IAC, SE])); s.close()
flood(b"echo me " * 8192)                                          # data never read back
s = connect(); s.sendall(bytes([IAC, SB, COMPORT])); s.close()    # gone mid-frame
# After them all, a plain client gets its echo.
s = connect()
s.sendall(bytes([IAC, WILL, COMPORT]) + b"hello")
got = b""
end = time.time() + 10
while time.time() < end and b"hello" not in got:
    got += s.recv(4096)
print("served" if b"hello" in got else "not served: %r" % got)
PY
)
  [[ $out == *served && $out != *"not served"* ]] || fail "the echo after hostile clients: $out"
fi

# 3. The sensor on a pty through our own library: a good request and its answer.
if start "$examples/sensor.peer" --pty "$work/sensor"; then
  {
    echo "opencom $work/sensor:9600,N,8,1"; echo "timeout 2000"
    for b in 1 3 0 0 0 1 0x84 0x0A; do echo "sendbyte $b"; done
    reads 7; echo closecom
  } >"$work/calls"
  got=$(QUORLEN_QUIET=1 "$quorlen" --hardware run "$work/calls" 2>&1 | tr '\n' ' ')
  # 01 03 02 00 E6 and the CRC of those five bytes, low byte first.
  crc=$(/usr/bin/python3 -c '
c = 0xFFFF
for b in (1, 3, 2, 0, 0xE6):
    c ^= b
    for _ in range(8):
        c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
print(c & 0xFF, c >> 8)')
  want="true 2000 1 3 2 0 230 $crc true "
  [[ $got == "$want" ]] || fail "sensor on a pty: got [$got], want [$want]"
fi

# 4. Refusals: a bad script with its line, a link that is there.
printf 'send "x"\nwait soon\n' >"$work/bad.peer"
out=$("$quorlen" peer "$work/bad.peer" --pty "$work/never" 2>&1)
[[ $? == 1 && $out == *"bad.peer line 2: \"soon\" is not a duration"* ]] || fail "a bad script: $out"
touch "$work/taken"
out=$("$quorlen" peer "$examples/echo.peer" --pty "$work/taken" 2>&1)
[[ $? == 1 && $out == *"taken: File exists (remove it, or name another link)"* && -f $work/taken && ! -L $work/taken ]] ||
  fail "a link that is there: $out"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "quorlen peer: all passed"
