#!/usr/bin/env bash
# quorlen watch in a real terminal (tmux) on the virtual library with the moving stick: the
# axes move between two captures, a DTR toggle shows on DSR (the loopback plug), and the
# terminal comes back as it was, alternate screen and stty settings, after q and after
# Ctrl-C. Then the form for a pipe (one line per change), and the pictures of record and
# timing, read back (PngCheck.java).
# Usage: watch.sh LAUNCHER WORK
set -uo pipefail
quorlen=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v tmux >/dev/null || { echo "tmux missing (tools/setup test installs it)"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A tmux server of this test's own for each session.
socket=
tm() { tmux -S "$socket" "$@"; }
trap 'for s in "$work"/*.sock; do tmux -S "$s" kill-server 2>/dev/null; done' EXIT

# Waits up to 20 s for the pane to show $1 (a grep pattern).
await() {
  for _ in $(seq 200); do
    tm capture-pane -p -t watch 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 20 s for the file $1.
awaitfile() {
  for _ in $(seq 200); do [[ -s $1 ]] && return 0; sleep 0.1; done
  return 1
}
# The value on the pane's line for axis $1.
axis() { grep -E "^  $1  \[" <<<"$2" | awk '{print $NF}'; }

# One session: the terminal's settings before and after watch, and watch's status.
session() {
  local name=$1
  cat >"$work/$name.sh" <<SH
stty -g > "$work/$name.before"
QUORLEN_VIRTUAL_JOYSTICK=circle "$quorlen" --virtual watch
echo \$? > "$work/$name.status"
stty -g > "$work/$name.after"
sleep 600
SH
  socket="$work/$name.sock"
  tm new-session -d -s watch -x 120 -y 40 "bash $work/$name.sh"
  await "^Joystick" || { fail "$name: the view does not come up: $(tm capture-pane -p -t watch)"; return 1; }
}

# Gives the terminal back: alternate screen off, settings as before.
restored() {
  local name=$1
  awaitfile "$work/$name.after" || { fail "$name: watch did not end"; return; }
  [[ $(tm display -p -t watch '#{alternate_on}') == 0 ]] || fail "$name: the alternate screen is still on"
  cmp -s "$work/$name.before" "$work/$name.after" || fail "$name: stty settings not restored"
  tm capture-pane -p -t watch | grep -q "Joystick" && fail "$name: the view is left on the screen"
}

if session q; then
  first=$(tm capture-pane -p -t watch)
  sleep 0.6
  second=$(tm capture-pane -p -t watch)
  x1=$(axis X "$first") x2=$(axis X "$second")
  [[ -n $x1 && -n $x2 && $x1 != "$x2" ]] || fail "the X axis does not move: $x1 then $x2"
  grep -q "DSR (\*)" <<<"$second" || fail "DSR is not on with DTR on: $second"
  tm send-keys -t watch d
  await "DSR ( )" || fail "DTR off does not show on DSR"
  tm send-keys -t watch d
  await "DSR (\*)" || fail "DTR on again does not show on DSR"
  tm send-keys -t watch q
  restored q
  [[ $(cat "$work/q.status" 2>/dev/null) == 0 ]] || fail "q: exit status $(cat "$work/q.status" 2>/dev/null)"
fi

if session interrupt; then
  tm send-keys -t watch C-c
  restored interrupt
fi

# In a pipe: a line per change, the stick's among them.
QUORLEN_VIRTUAL_JOYSTICK=circle "$quorlen" --virtual watch --for 1.5 >"$work/lines.txt" 2>"$work/lines.err"
status=$?
[[ $status == 0 ]] || fail "watch --for 1.5 in a pipe: exit $status: $(cat "$work/lines.err")"
moves=$(grep -c ' joystick X ' "$work/lines.txt")
(( moves >= 10 )) || fail "in a pipe, $moves joystick lines in 1.5 s, not 10 or more"
grep -q $'\e' "$work/lines.txt" && fail "in a pipe, watch writes terminal sequences"
grep -q ' serial DTR 1 RTS 1 TXD 0 CTS 1 DSR 1 RI 0 DCD 1' "$work/lines.txt" ||
  fail "in a pipe, no line of the serial lines: $(head -3 "$work/lines.txt")"

# What is not reached is marked absent, with the port library's reason, on the screen and in a
# pipe (the hardware library with a joystick and a port space file that are not there).
absent=(env "QUORLEN_JOYSTICK=$work/no-js" "QUORLEN_IOPORTS=$work/no-ports" QUORLEN_LPT1=none
  QUORLEN_LPT2=none QUORLEN_LPT3=none "$quorlen" --hardware watch --no-com --port 0x300)
"${absent[@]}" --for 0.5 >"$work/absent.txt" 2>"$work/absent.err"
grep -q "^joystick absent: joystick $work/no-js: No such file or directory" "$work/absent.txt" ||
  fail "in a pipe, the absent stick is not said: $(cat "$work/absent.txt")"
grep -q "^port 0x0300 absent: I/O ports: $work/no-ports: No such file or directory" "$work/absent.txt" ||
  fail "in a pipe, the absent port is not said: $(cat "$work/absent.txt")"
grep -Eq ' (joystick X|port 0x0300) ' "$work/absent.txt" && fail "in a pipe, absent devices are shown as values"
socket="$work/absent.sock"
printf '%q ' "${absent[@]}" >"$work/absent.sh"
tm new-session -d -s watch -x 160 -y 40 "bash $work/absent.sh; sleep 600"
if await "^Joystick  absent: joystick $work/no-js: No such file or directory"; then
  screen=$(tm capture-pane -p -t watch)
  grep -q "^Port 0x0300  absent: I/O ports: $work/no-ports" <<<"$screen" || fail "the absent port is not marked: $screen"
  grep -q '^  X  \[' <<<"$screen" && fail "the absent stick is drawn: $screen"
  tm send-keys -t watch q
else
  fail "the view does not mark the absent stick: $(tm capture-pane -p -t watch)"
fi

# The pictures.
"$quorlen" --virtual record --samples 1024 --rate 22050 --png "$work/record.png" >"$work/record.txt" 2>&1 ||
  fail "record: $(cat "$work/record.txt")"
grep -q "strongest at 4[34][0-9] Hz" "$work/record.txt" || fail "record: $(cat "$work/record.txt")"
"${JAVA:-java}" "$here/PngCheck.java" record "$work/record.png" 22050 1024 440 || fail "the record picture"
"$quorlen" --virtual timing --count 50 --png "$work/timing.png" >"$work/timing.txt" 2>&1 ||
  fail "timing: $(cat "$work/timing.txt")"
"${JAVA:-java}" "$here/PngCheck.java" timing "$work/timing.png" || fail "the timing picture"
"$quorlen" --virtual record --bits 12 >/dev/null 2>"$work/bad.txt"
[[ $? == 2 ]] && grep -q "bits is 8 or 16" "$work/bad.txt" || fail "record --bits 12: $(cat "$work/bad.txt")"
"$quorlen" --virtual watch --frobnicate >/dev/null 2>"$work/bad.txt"
[[ $? == 2 ]] && grep -q "unknown argument --frobnicate" "$work/bad.txt" || fail "watch --frobnicate: $(cat "$work/bad.txt")"

(( failures == 0 )) || { echo "$failures check(s) failed"; exit 1; }
echo "watch, its terminal and the pictures: all checks passed"
