#!/usr/bin/env bash
# `quorlen --hardware demo` on test devices: COM1 a pty looped back by socat with the
# null-modem fixture as its loopback plug (RTS to CTS), a joystick FIFO, sound through
# ALSA's file plugin (a recorded 440 Hz tone in, the played samples out) over a private
# PulseAudio server with a null sink, which paces the playing, and a port space file.
# Usage: demo.sh QUORLEN NULLMODEM FOLDER
set -euo pipefail
quorlen=$1 nullmodem=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir/home/.config/pulse" "$dir/runtime"
chmod 700 "$dir/runtime"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
wait_for() { for _ in $(seq 1000); do [[ -e $1 ]] && return 0; sleep 0.01; done; echo "demo.sh: no $1" >&2; exit 1; }

socat "pty,raw,echo=0,link=$dir/com1" PIPE &
pids+=($!)
mkfifo "$dir/js0"
exec 3<>"$dir/js0"
head -c 65536 /dev/zero >"$dir/ports"

export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config"
echo "autospawn = no" >"$dir/home/.config/pulse/client.conf"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-level=error \
  -L "module-null-sink sink_name=quorlen" \
  -L "module-native-protocol-unix socket=$dir/pulse.sock auth-anonymous=1" &
pids+=($!)
# One second of a 440 Hz tone, unsigned 8-bit at 11025 samples/s.
LC_ALL=C awk 'BEGIN { for (k = 0; k < 11025; ++k) printf "%c", int(128 + 96 * sin(6.283185307 * 440 * k / 11025)) }' \
  >"$dir/tone.raw"
cat >"$dir/home/.asoundrc" <<ASOUND
pcm.quorlenpulse { type pulse; server "unix:$dir/pulse.sock" }
pcm.quorlendemo { type file; slave.pcm "quorlenpulse"; file "$dir/played.raw"; infile "$dir/tone.raw"; format "raw" }
ASOUND
wait_for "$dir/com1"
wait_for "$dir/pulse.sock"

out=$(QUORLEN_COM1="$dir/com1" QUORLEN_JOYSTICK="$dir/js0" QUORLEN_SOUND=quorlendemo \
  QUORLEN_IOPORTS="$dir/ports" QUORLEN_LPT1=none QUORLEN_LPT2=none QUORLEN_LPT3=none \
  LD_PRELOAD="$nullmodem" QUORLEN_NULLMODEM_A="$dir/com1" \
  QUORLEN_NULLMODEM_STATE="$dir/cable.state" "$quorlen" --hardware demo) || { echo "$out"; exit 1; }
echo "$out"
grep -qF "All five families work." <<<"$out"
grep -qE "soundin\(1102\) +1102 samples, .*, 44[0-9] Hz" <<<"$out"

# The same without the cable (a pty has no modem lines: the bytes decide) and with no
# joystick (the stick at rest is not called working): one family fails, and the status says so.
status=0
out=$(QUORLEN_COM1="$dir/com1" QUORLEN_JOYSTICK="$dir/no-joystick" QUORLEN_SOUND=quorlendemo \
  QUORLEN_IOPORTS="$dir/ports" "$quorlen" --hardware demo) || status=$?
echo "$out"
expect() { grep -qE -- "$1" <<<"$out" || { echo "demo.sh: no line matching /$1/" >&2; exit 1; }; }
expect 'RTS\(true\) +refused: the line has no modem lines'
expect '-> Serial line works'
expect "-> Joystick FAILED: no joystick \\($dir/no-joystick is no joystick device"
expect '^1 of five families failed\.$'
[[ $status -eq 1 ]] || { echo "demo.sh: the demo without a joystick exited $status, not 1" >&2; exit 1; }
