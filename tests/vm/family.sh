#!/usr/bin/env bash
# One device family of the Linux port library against the kernel's own drivers, in a guest
# of its own (vm.sh): the host's side (qemu's devices, the peers, what only the host can do
# when the guest asks for it), the guest's script (the nodes given the groups udev gives them,
# the tests run as an ordinary user in those groups where access rights matter), and the
# checks of what came out on the host.
# Usage: family.sh FAMILY CACHE WORK VM_TESTS LIBRARY CONFORMANCE_TESTS QUORLEN
#   (QUORLEN: the build's quorlen command, for the Java API in the guest)
#   serial   ttyS1 (a 16550A) and ttyUSB0 (an FTDI adapter on qemu's xHCI), each echoed by
#            the host through a pipe; the adapter unplugged and plugged again on request; the
#            conformance suite with COM1 on ttyS1; the Java API (the quorlen command) on ttyS1
#   ports    two FTDI adapters of one VID:PID told apart by their serial numbers, in USB
#            sockets 1-1 and 1-2, writing what the guest sends to A.out and B.out; unplugged
#            and plugged again on request; ttyS1, a 16550A; quorlen ports lists them all
#   parport  qemu's parallel port at 0x378 writing what is strobed to a file, which must hold
#            what the tests strobed (lpt.expected), in order
#   sound    qemu's intel-hda with a duplex codec playing into a WAV, whose tones must be those
#            the tests played (tones.expected, WavCheck.java); a fresh card starts muted: the
#            tests hear that said, then the guest unmutes it with amixer
#   joystick gamepads the tests make through uinput, read through joydev
#   gpio     a chip of 24 lines made through gpio-sim's configfs (the module gpiosim.sh built)
#   serve    quorlen serve in the guest lending its parallel port to the host's remote port
#            library over qemu's user network: a byte written, strobed and read back
set -uo pipefail
family=$1 cache=$2 work=$3 tests=$4 library=$5 conformance=$6 quorlen=$7
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
chmod 777 "$work"  # the guest's ordinary user writes its reasons there
pids=()
cleanup() {
  touch "$work/done"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# monitor COMMAND: one command to qemu's monitor.
monitor() { printf '%s\n' "$1" | socat - "UNIX-CONNECT:$work/monitor" >/dev/null; }

# What the guest asks for in WORK/request, done by the function `answer`, then the file removed.
serve() {
  while [[ ! -e $work/done ]]; do
    if [[ -f $work/request ]]; then
      answer "$(cat "$work/request")"
      rm -f "$work/request"
    fi
    sleep 0.05
  done
}

# echo NAME: the host's end of qemu's pipe NAME sends back what the guest sends.
echopeer() {
  mkfifo "$work/$1.in" "$work/$1.out"
  cat "$work/$1.out" >"$work/$1.in" &
  pids+=($!)
}

# The guest's stand-in for udev: each node gets the group Debian's rules give it (the group
# made in the guest where this machine lacks it), those there at the start before the tests
# run, the others as they appear.
udev='for g in dialout lp input audio; do getent group $g >/dev/null || groupadd -r $g; done
nodes() {
  for n in /dev/ttyS[1-9] /dev/ttyUSB*; do [ -e "$n" ] && chgrp dialout "$n" && chmod 660 "$n"; done
  for n in /dev/parport*; do [ -e "$n" ] && chgrp lp "$n" && chmod 660 "$n"; done
  for n in /dev/input/js* /dev/input/event*; do [ -e "$n" ] && chgrp input "$n" && chmod 660 "$n"; done
  for n in /dev/snd/*; do [ -e "$n" ] && chgrp audio "$n" && chmod 660 "$n"; done
}
nodes
while sleep 0.05; do nodes; done &'
# as GROUPS COMMAND...: the command as nobody in those groups.
as='as() { groups=$1; shift; setpriv --reuid=nobody --regid=nogroup --groups="$groups" -- "$@"; }'
run="env QUORLEN_VM_LIBRARY=$library QUORLEN_VM_DIR=$work $tests --gtest_color=no"

case $family in
serial)
  echopeer ttyS1
  echopeer usb
  adapter="usb-serial,id=adapter,chardev=usb,serial=QUORLEN-VM"
  answer() {
    case $1 in
      unplug) monitor "device_del adapter" ;;
      plug) monitor "device_add $adapter" ;;
    esac
  }
  serve &
  pids+=($!)
  cat >"$work/guest.sh" <<EOF
$udev
$as
as dialout $run --gtest_filter='Serial.*' || exit 1
mkdir -p $work/conformance && chmod 777 $work/conformance
as dialout env QUORLEN_CONFORMANCE_LIBRARY=$library QUORLEN_CONFORMANCE_DEVICES=echo \
  QUORLEN_CONFORMANCE_DIR=$work/conformance QUORLEN_COM1=/dev/ttyS1 QUORLEN_IOPORTS=$work/no-ports \
  QUORLEN_JOYSTICK=$work/no-joystick QUORLEN_SOUND=quorlen_nosuchdevice QUORLEN_LPT1=none \
  QUORLEN_LPT2=none QUORLEN_LPT3=none $conformance --gtest_color=no || exit 1
mkdir -p /tmp/nobody && chown nobody /tmp/nobody
printf 'opencom /dev/ttyS1:9600,N,8,1\nsendbyte 81\nreadbyte\nclosecom\n' |
  as dialout env HOME=/tmp/nobody $quorlen --hardware run - >$work/java.txt || exit 1
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 240 xhci_pci,ftdi_sio \
    -serial "pipe:$work/ttyS1" -device qemu-xhci -chardev "pipe,id=usb,path=$work/usb" -device "$adapter" || exit
  [[ $(cat "$work/java.txt") == $'true\n81\ntrue' ]] ||
    { echo "through the Java API: $(cat "$work/java.txt")"; exit 1; }
  ;;
ports)
  a="usb-serial,id=a,chardev=a,serial=QUORLEN-A,bus=usb.0,port=1"
  b="usb-serial,id=b,chardev=b,serial=QUORLEN-B,bus=usb.0,port=2"
  answer() {
    case $1 in
      unplug) monitor "device_del a"; monitor "device_del b" ;;
      "plug A") monitor "device_add $a" ;;
      "plug B") monitor "device_add $b" ;;
    esac
  }
  serve &
  pids+=($!)
  probe=$(dirname "$library")/quorlen-probe
  cat >"$work/guest.sh" <<EOF
$udev
$as
export QUORLEN_COM2=usb:0403:6001:QUORLEN-A QUORLEN_COM3=usb:0403:6001:QUORLEN-B QUORLEN_COM4=usb:0403:6001
export QUORLEN_COM5=usb@1-2 QUORLEN_COM6=match:serial
as dialout $probe ports >$work/ports.txt || exit 1
as dialout $probe ports --json >$work/ports.json || exit 1
as dialout $run --gtest_filter='Ports.*'
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 240 xhci_pci,ftdi_sio \
    -serial "file:$work/ttyS1.out" -device qemu-xhci,id=usb -chardev "file,id=a,path=$work/A.out" \
    -chardev "file,id=b,path=$work/B.out" -device "$a" -device "$b" || exit
  cat "$work/ports.txt"
  for want in '^/dev/ttyS1  uart (serial)  description "16550A UART at 0x2F8"' \
      '^/dev/ttyUSB0  usb (ftdi_sio)  0403:6001  serial "QUORLEN-A" .* location "1-1:1.0" .* COM2 now  map: QUORLEN_COM2=usb:0403:6001:QUORLEN-A$' \
      '^/dev/ttyUSB1  usb (ftdi_sio)  0403:6001  serial "QUORLEN-B" .* location "1-2:1.0" .* COM3 now  map: QUORLEN_COM3=usb:0403:6001:QUORLEN-B$'; do
    grep -q -- "$want" "$work/ports.txt" || { echo "quorlen ports does not list: $want"; exit 1; }
  done
  grep -q '"serial": "QUORLEN-B"' "$work/ports.json" || { echo "ports --json: no QUORLEN-B"; exit 1; }
  ;;
parport)
  cat >"$work/guest.sh" <<EOF
$udev
$as
as lp $run --gtest_filter='Parport.*' || exit 1
QUORLEN_LPT1=none $run --gtest_filter='ParportDirect.*' || exit 1
mkdir -p /tmp/nobody && chown nobody /tmp/nobody
printf 'outport 0x378 0x4a\ninport 0x378\noutport 0x37a 0x0d\noutport 0x37a 0x0c\n' |
  as lp env HOME=/tmp/nobody $quorlen --hardware run - >$work/java.txt || exit 1
printf 'J' >>$work/lpt.expected
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 240 parport_pc,ppdev -parallel "file:$work/lpt.out" || exit
  [[ $(cat "$work/java.txt") == 74 ]] || { echo "through the Java API: $(cat "$work/java.txt")"; exit 1; }
  cmp "$work/lpt.expected" "$work/lpt.out" || {
    echo "the port wrote $(od -An -tx1 "$work/lpt.out"), not $(od -An -tx1 "$work/lpt.expected")"
    exit 1
  }
  ;;
serve)
  # quorlen serve in the guest, lending its parallel port (parport_pc, ppdev) to the host:
  # the host's remote port library writes and strobes a byte and reads the data register back
  # through the guest's server, over qemu's user network.
  hostport=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  probe=$(dirname "$library")/quorlen-probe
  remote=$(dirname "$library")/../../remote-port/$(basename "$(dirname "$library")")/libport.so
  echo "vm-token-$RANDOM$RANDOM" >"$work/token"
  chmod 644 "$work/token"  # the guest's ordinary user reads it
  client() {
    for _ in $(seq 2400); do
      grep -q "serving" "$work/serve.out" 2>/dev/null && break
      [[ -e $work/done ]] && return
      sleep 0.1
    done
    printf 'outport 0x378 0x4a\ninport 0x378\noutport 0x37a 0x0d\noutport 0x37a 0x0c\ninport 0x2f8\n' |
      QUORLEN_REMOTE=remote://127.0.0.1:$hostport QUORLEN_REMOTE_TOKEN_FILE=$work/token \
        "$quorlen" --port "$remote" run - >"$work/remote.txt" 2>&1
    touch "$work/client.done"
  }
  client &
  pids+=($!)
  cat >"$work/guest.sh" <<EOF
$udev
$as
net=\$(ls /sys/class/net | grep -v '^lo\$' | head -1)
ip link set lo up && ip link set "\$net" up && ip addr add 10.0.2.15/24 dev "\$net" || exit 1
as lp $probe serve --listen 0.0.0.0:4370 --port $library --allow lpt1 --token-file $work/token \
  >$work/serve.out 2>$work/serve.err &
server=\$!
n=0
while [ ! -e $work/client.done ] && [ \$n -lt 1800 ]; do sleep 0.1; n=\$((n + 1)); done
kill \$server
[ -e $work/client.done ] || { echo "the host's client did not finish"; cat $work/serve.err; exit 1; }
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 280 parport_pc,ppdev,virtio_net -parallel "file:$work/lpt.out" \
    -nic "user,model=virtio-net-pci,hostfwd=tcp:127.0.0.1:$hostport-:4370" || { cat "$work/serve.err" 2>/dev/null; exit 1; }
  got=$(tr '\n' '|' <"$work/remote.txt")
  [[ $got == "74|"*"the server does not serve I/O port 0x2F8"*"|255|" ]] ||
    { echo "through the guest's server: [$got]"; cat "$work/serve.err"; exit 1; }
  [[ $(cat "$work/lpt.out") == J ]] || { echo "the guest's port wrote $(od -An -tx1 "$work/lpt.out"), not J"; exit 1; }
  ;;
sound)
  cat >"$work/guest.sh" <<EOF
$udev
$as
export QUORLEN_SOUND=plughw:0
mkdir -p /tmp/nobody && chown nobody /tmp/nobody
as audio env HOME=/tmp/nobody $run --gtest_filter='SoundMuted.*' || exit 1
HOME=/tmp amixer -q -c 0 sset Master 80% unmute || exit 1
as audio env HOME=/tmp/nobody $run --gtest_filter='Sound.*'
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 240 snd_hda_codec_generic,snd_hda_intel \
    -device intel-hda -device hda-duplex,audiodev=sound -audiodev "wav,id=sound,path=$work/played.wav" || exit
  "${JAVA:-java}" "$here/WavCheck.java" "$work/played.wav" "$work/tones.expected"
  ;;
joystick)
  cat >"$work/guest.sh" <<EOF
$udev
$as
$run --gtest_filter='JoystickEvent.AStickPluggedIn*' || exit 1
$run --gtest_filter='Joystick.*:JoystickEvent.Reads*' || exit 1
# Two sticks held by another process: each chosen by name, by identity, by default.
$run --gtest_filter='JoystickHold.*' >\$PWD/hold.log 2>&1 &
hold=\$!
for i in \$(seq 200); do [ -e $work/held ] && break; sleep 0.1; done
[ -e $work/held ] || { cat \$PWD/hold.log; exit 1; }
QUORLEN_JOYSTICK='match:STICK TWO' QUORLEN_VM_EXPECT=65535 $run --gtest_filter='JoystickChosen.TheChosen*' || exit 1
QUORLEN_JOYSTICK=usb:1209:0021 QUORLEN_VM_EXPECT=0 $run --gtest_filter='JoystickChosen.TheChosen*' || exit 1
QUORLEN_VM_EXPECT=0 $run --gtest_filter='JoystickChosen.TheChosen*' || exit 1
as input env QUORLEN_VM_EXPECT=65535 QUORLEN_JOYSTICK=usb:1209:0022 $run --gtest_filter='JoystickChosen.TheChosen*' || exit 1
setpriv --reuid=nobody --regid=nogroup --clear-groups -- $run --gtest_filter='JoystickChosen.ANode*' || exit 1
touch $work/release
wait \$hold
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 240 uinput,joydev,evdev
  ;;
gpio)
  cat >"$work/guest.sh" <<EOF
mount -t configfs none /sys/kernel/config 2>/dev/null
insmod $cache/gpio-sim.ko || exit 1
sim=/sys/kernel/config/gpio-sim/quorlen
mkdir \$sim \$sim/bank0 && echo 24 >\$sim/bank0/num_lines && echo 1 >\$sim/live || exit 1
chip=\$(cat \$sim/bank0/chip_name)
export QUORLEN_VM_CHIP=/dev/\$chip QUORLEN_VM_GPIO=/sys/devices/platform/\$(cat \$sim/dev_name)/\$chip
export QUORLEN_LPT1=/dev/\$chip:0,1,2,3,4,5,6,7/8,9,10,11,12/13,14,15,16 QUORLEN_LPT2=/dev/\$chip:20
$run --gtest_filter='Gpio.*'
EOF
  "$here/vm.sh" "$cache" "$work" "$work/guest.sh" 240 configfs
  ;;
*)
  echo "family.sh: unknown family $family" >&2
  exit 2
  ;;
esac
