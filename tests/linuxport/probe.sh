#!/usr/bin/env bash
# quorlen-probe on test devices: a pty as ttyUSB0 with a by-id name, /dev/null as ttyACM0,
# a joystick FIFO (the query fixture preloaded), the ALSA null device, a port space file,
# parallel-port and GPIO stand-ins (the lpt fixture preloaded).
# Usage: probe.sh PROBE JSFAKE LPTFAKE FOLDER
set -euo pipefail
probe=$1 jsfake=$2 lptfake=$3 dir=$4
rm -rf "$dir" && mkdir -p "$dir/dev/serial/by-id" "$dir/dev/input"
socat_pid=
cleanup() { [[ -z $socat_pid ]] || kill "$socat_pid" 2>/dev/null || true; }
trap cleanup EXIT
socat "pty,raw,echo=0,link=$dir/dev/ttyUSB0" "pty,raw,echo=0,link=$dir/peer" &
socat_pid=$!
for _ in $(seq 500); do [[ -e $dir/dev/ttyUSB0 && -e $dir/peer ]] && break; sleep 0.01; done
ln -s ../../ttyUSB0 "$dir/dev/serial/by-id/usb-Quorlen_Test_Adapter-if00-port0"
ln -s /dev/null "$dir/dev/ttyACM0"
# The pty as sysfs shows a USB adapter's tty (QUORLEN_PROBE_SYS).
sys=$dir/sys usb=$dir/sys/devices/pci0000:00/usb1/1-2
mkdir -p "$usb/1-2:1.0/ttyUSB0/tty/ttyUSB0" "$sys/bus/usb-serial/drivers/ftdi_sio" "$sys/class/tty"
echo 0403 >"$usb/idVendor"; echo 6001 >"$usb/idProduct"; echo PROBE1 >"$usb/serial"
echo Quorlen >"$usb/manufacturer"; echo "Test Adapter" >"$usb/product"; echo 00 >"$usb/1-2:1.0/bInterfaceNumber"
ln -s ../../../ttyUSB0 "$usb/1-2:1.0/ttyUSB0/tty/ttyUSB0/device"
ln -s "$sys/bus/usb-serial/drivers/ftdi_sio" "$usb/1-2:1.0/ttyUSB0/driver"
ln -s "$usb/1-2:1.0/ttyUSB0/tty/ttyUSB0" "$sys/class/tty/ttyUSB0"
mkfifo "$dir/dev/input/js0"
exec 3<>"$dir/dev/input/js0"
head -c 65536 /dev/zero >"$dir/ports"
touch "$dir/dev/parport0" "$dir/dev/gpiochip0"
mkdir -p "$dir/parports/parport0"
echo "53264 53272" >"$dir/parports/parport0/base-addr"

out=$(QUORLEN_PROBE_DEV="$dir/dev" QUORLEN_PROBE_SYS="$sys" QUORLEN_JOYSTICK="$dir/dev/input/js0" QUORLEN_SOUND=null \
  QUORLEN_IOPORTS="$dir/ports" QUORLEN_COM3="$dir/dev/ttyUSB0" QUORLEN_COM4="$dir/dev/ttyACM0" \
  QUORLEN_COM5=usb:0403:6001:PROBE1 QUORLEN_COM6=match:nothing-like-it QUORLEN_COM7=rfc2217://127.0.0.1:9 LD_PRELOAD="$jsfake:$lptfake" \
  QUORLEN_PROBE_PARPORTS="$dir/parports" QUORLEN_LPTFAKE_NAMES=ID_SDA,ID_SCL,GPIO2 QUORLEN_LPTFAKE_LINES=3 \
  QUORLEN_LPT1="$dir/dev/parport0@0xD010" QUORLEN_LPT2="$dir/dev/gpiochip0:GPIO2,0/1/" QUORLEN_LPT3=none \
  QUORLEN_FAKEJS_NAME="Quorlen Pad" QUORLEN_FAKEJS_AXES=4 QUORLEN_FAKEJS_BUTTONS=10 \
  HOME="$dir" "$probe")
echo "$out"
status=0
expect() {
  grep -qF -- "$1" <<<"$out" || { echo "probe.sh: missing: $1" >&2; status=1; }
}
expect "$dir/dev/ttyUSB0 (usb:0403:6001:PROBE1 Test Adapter) is COM3: opens"
expect "COM3 is $dir/dev/ttyUSB0 (QUORLEN_COM3): opens"
expect "COM4 is $dir/dev/ttyACM0 (QUORLEN_COM4): opens, but is not a serial line"
expect "COM5 is $dir/dev/ttyUSB0 (QUORLEN_COM5=usb:0403:6001:PROBE1): opens"
expect "COM6 (match:nothing-like-it): no serial device matches; there is: $dir/dev/ttyUSB0 (usb:0403:6001:PROBE1 Test Adapter)"
expect "$dir/dev/input/js0: \"Quorlen Pad\", 4 axes, 10 buttons"
expect "playing: opens"
expect "recording: opens"
expect "LPT1 at 0xD010: $dir/dev/parport0 (ppdev)"
expect "LPT2 at 0x278: $dir/dev/gpiochip0: data GPIO2,0; status S3.. 1; control none"
expect "LPT3: none (QUORLEN_LPT3=none)"
expect "$dir/dev/parport0: opens; base 0xD010 (QUORLEN_LPTn=$dir/dev/parport0@0xD010 maps it)"
expect "$dir/dev/gpiochip0: \"quorlen-fake\", 3 lines: 0 ID_SDA, 1 ID_SCL, 2 GPIO2"
expect "Other I/O ports: the file $dir/ports (QUORLEN_IOPORTS), 65536 bytes"
expect "Real-time (REALTIME): SCHED_"

# quorlen ports: one row per device with what identifies it, then the network mappings.
ports() {
  QUORLEN_PROBE_DEV="$dir/dev" QUORLEN_PROBE_SYS="$sys" QUORLEN_COM3="$dir/dev/ttyUSB0" \
    QUORLEN_COM7=rfc2217://127.0.0.1:9 HOME="$dir" "$probe" ports "$@"
}
out=$(ports)
echo "$out"
expect "$dir/dev/ttyUSB0  usb (ftdi_sio)  0403:6001  serial \"PROBE1\"  manufacturer \"Quorlen\"  product \"Test Adapter\"  description \"Test Adapter\"  location \"1-2:1.0\"  by-id \"$dir/dev/serial/by-id/usb-Quorlen_Test_Adapter-if00-port0\"  COM3 now  map: QUORLEN_COM3=usb:0403:6001"
expect "rfc2217://127.0.0.1:9  network  COM7 now (QUORLEN_COM7)"
[[ $(grep -c . <<<"$out") == 2 ]] || { echo "probe.sh: ports lists more than the two" >&2; status=1; }
out=$(ports --json)
echo "$out"
expect "{\"path\": \"$dir/dev/ttyUSB0\", \"kind\": \"usb\", \"driver\": \"ftdi_sio\", \"serial\": \"PROBE1\", \"manufacturer\": \"Quorlen\", \"product\": \"Test Adapter\""
expect "\"map\": \"usb:0403:6001\", \"vid\": \"0403\", \"pid\": \"6001\", \"com\": 3},"
expect "{\"path\": \"rfc2217://127.0.0.1:9\", \"kind\": \"network\", \"com\": 7}"
if command -v python3 >/dev/null; then
  python3 -c 'import json, sys; assert len(json.load(sys.stdin)) == 2' <<<"$out" || { echo "probe.sh: ports --json is not a list of two" >&2; status=1; }
fi
out=$(QUORLEN_PROBE_DEV="$dir/dev" QUORLEN_PROBE_SYS="$dir/nothing" "$probe" ports --json)
[[ $out == "[]" ]] || { echo "probe.sh: an empty list is not []: $out" >&2; status=1; }

# A joystick that is not there: the hint says what to look at.
out=$(QUORLEN_PROBE_DEV="$dir/dev" QUORLEN_JOYSTICK="$dir/dev/input/js9" QUORLEN_SOUND=null \
  QUORLEN_IOPORTS="$dir/ports" QUORLEN_LPT1=none QUORLEN_LPT2=none QUORLEN_LPT3=none HOME="$dir" "$probe")
expect "$dir/dev/input/js9: No such file or directory (is the joystick plugged in?"
exit $status
