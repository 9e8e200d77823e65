#!/usr/bin/env bash
# quorlen-probe on test devices: a pty as ttyUSB0 with a by-id name, /dev/null as ttyACM0,
# a joystick FIFO (the query fixture preloaded), the ALSA null device, a port space file.
# Usage: probe.sh PROBE JSFAKE FOLDER
set -euo pipefail
probe=$1 jsfake=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir/dev/serial/by-id" "$dir/dev/input"
socat_pid=
cleanup() { [[ -z $socat_pid ]] || kill "$socat_pid" 2>/dev/null || true; }
trap cleanup EXIT
socat "pty,raw,echo=0,link=$dir/dev/ttyUSB0" "pty,raw,echo=0,link=$dir/peer" &
socat_pid=$!
for _ in $(seq 500); do [[ -e $dir/dev/ttyUSB0 && -e $dir/peer ]] && break; sleep 0.01; done
ln -s ../../ttyUSB0 "$dir/dev/serial/by-id/usb-Quorlen_Test_Adapter-if00-port0"
ln -s /dev/null "$dir/dev/ttyACM0"
mkfifo "$dir/dev/input/js0"
exec 3<>"$dir/dev/input/js0"
head -c 65536 /dev/zero >"$dir/ports"

out=$(QUORLEN_PROBE_DEV="$dir/dev" QUORLEN_JOYSTICK="$dir/dev/input/js0" QUORLEN_SOUND=null \
  QUORLEN_IOPORTS="$dir/ports" QUORLEN_COM3="$dir/dev/ttyUSB0" LD_PRELOAD="$jsfake" \
  QUORLEN_FAKEJS_NAME="Quorlen Pad" QUORLEN_FAKEJS_AXES=4 QUORLEN_FAKEJS_BUTTONS=10 \
  HOME="$dir" "$probe")
echo "$out"
status=0
expect() {
  grep -qF -- "$1" <<<"$out" || { echo "probe.sh: missing: $1" >&2; status=1; }
}
expect "$dir/dev/ttyUSB0 (by-id usb-Quorlen_Test_Adapter-if00-port0) is COM3: opens"
expect "$dir/dev/ttyACM0 is no COMn (OPENCOM takes its path, or QUORLEN_COMn names it): opens, but is not a serial line"
expect "COM3 is $dir/dev/ttyUSB0 (QUORLEN_COM3): opens"
expect "$dir/dev/input/js0: \"Quorlen Pad\", 4 axes, 10 buttons"
expect "playing: opens"
expect "recording: opens"
expect "I/O ports: the file $dir/ports (QUORLEN_IOPORTS), 65536 bytes"
expect "Real-time (REALTIME): SCHED_"

# A joystick that is not there: the hint says what to look at.
out=$(QUORLEN_PROBE_DEV="$dir/dev" QUORLEN_JOYSTICK="$dir/dev/input/js9" QUORLEN_SOUND=null \
  QUORLEN_IOPORTS="$dir/ports" HOME="$dir" "$probe")
expect "$dir/dev/input/js9: No such file or directory (is the joystick plugged in?"
exit $status
