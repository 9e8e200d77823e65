#!/usr/bin/env bash
# The quorlen command end to end, through the build's launcher.
# Usage: tool_test.sh LAUNCHER NO_PORT_DIR calls|demo QUORLEN_JAVA
#   calls: exit status, standard output and standard error of single commands
#   demo:  the tour on the virtual port library shows every family working
set -uo pipefail
quorlen=$1
none=$2
source=${4:-}
failures=0

# expect CODE OUT_REGEX ERR_REGEX COMMAND...: runs COMMAND, checks its exit status and that
# each regex matches (bash =~, across lines; "" matches anything, "^$" only nothing).
expect() {
  local code=$1 outre=$2 errre=$3
  shift 3
  local out err status
  out=$("$@" 2>/tmp/quorlen-err.$$)
  status=$?
  err=$(cat /tmp/quorlen-err.$$)
  rm -f /tmp/quorlen-err.$$
  local problem=""
  [[ $status -eq $code ]] || problem+=" exit $status, not $code;"
  [[ $out =~ $outre ]] || problem+=" stdout does not match /$outre/;"
  [[ $err =~ $errre ]] || problem+=" stderr does not match /$errre/;"
  if [[ -n $problem ]]; then
    echo "FAIL: ${*:2}:$problem"
    echo "  stdout: $out"
    echo "  stderr: $err"
    ((++failures))
  else
    echo "ok:   ${*:2}"
  fi
}

virtual() { "$quorlen" --virtual "$@"; }
absent() { LD_LIBRARY_PATH=$none "$quorlen" "$@"; }

case $3 in
calls)
  usage='usage: quorlen METHOD'
  # Results, printed in decimal; arrays space-separated; names in any case.
  expect 0 '^32767 32767 32767 32767 32767 32767 0$' '^$' virtual joystick
  expect 0 '^32767$' '^$' virtual JOYX
  expect 0 '^0$' '^$' virtual inport 0x378
  expect 0 '^$' '^$' virtual outport 0x378 0xff
  expect 0 '^true$' '^$' virtual opencom COM1:9600,N,8,1
  expect 0 '^false$' '^$' virtual opencom COM1:fast
  expect 0 '^true$' '^$' virtual soundis
  expect 0 '^8000$' '^$' virtual soundsetrate 8000
  expect 0 '^$' '^$' virtual soundout 128 255 0
  expect 0 '^$' '^$' virtual soundout
  expect 0 '^[0-9]+$' '^$' virtual timereadus
  expect 0 '^$' '^$' virtual delayus 0x10
  # A QuorlenException: its message alone on standard error, exit 1.
  expect 1 '^$' $'^argument must be 0..65535\nINPORT:70000$' virtual inport 70000
  expect 1 '^$' $'^argument must be 0..65535\nINPORT:-1$' virtual inport -0x1
  expect 1 '^$' $'^argument must be 0..255\nOUTPORT:256$' virtual outport 0 0x100
  expect 1 '^$' $'^argument must be 0..4294967295\nDELAYUS:4294967296$' virtual delayus 0x100000000
  expect 1 '^$' '^unable to load PORT.DLL$' absent joyx
  # probe: the hardware library's quorlen-probe from the loader path, its output and status.
  probedir=$(mktemp -d)
  printf '#!/bin/sh\necho "probed $*"\nexit 3\n' >"$probedir/quorlen-probe"
  chmod +x "$probedir/quorlen-probe"
  expect 3 '^probed COM3$' '^$' env LD_LIBRARY_PATH="$probedir" "$quorlen" probe COM3
  rm -rf "$probedir"
  expect 1 '^$' '^quorlen: probe: no quorlen-probe beside a hardware port library' absent probe
  # The list: every method once, with its arguments and result.
  listed=$(virtual list)
  declared=$(grep -oE 'native [^ ]+ [A-Za-z]+\(' "$source" | sed -E 's/.* ([A-Za-z]+)\(/\1/')
  [[ $(wc -l <<<"$declared") -eq 39 ]] || { echo "FAIL: $source declares no 39 natives"; ((++failures)); }
  [[ $(wc -l <<<"$listed") -eq 39 ]] || { echo "FAIL: list shows $(wc -l <<<"$listed") lines"; ((++failures)); }
  for name in $declared; do
    grep -Eq "^  $name( |$)" <<<"$listed" || { echo "FAIL: list lacks $name"; ((++failures)); }
  done
  expect 0 $'\n  outport <address:int> <value:short>\n' '^$' virtual list
  expect 0 $'\n  soundout <samples:int>\\.\\.\\.\n' '^$' virtual list
  expect 0 $'\n  opencom <line:String> -> boolean\n' '^$' virtual list
  expect 0 "^$usage" '^$' virtual help
  # Bad usage: the usage on standard error, exit 2; the port library is not touched.
  expect 2 '^$' "^$usage" absent
  expect 2 '^$' 'no method nosuch' absent nosuch 1
  expect 2 '^$' 'list takes no arguments' absent list 1
  expect 2 '^$' 'demo takes no arguments' absent demo now
  expect 2 '^$' $'inport takes 1 argument, not 0\nusage: quorlen inport <address:int> -> short' absent inport
  expect 2 '^$' 'inport takes 1 argument, not 2' absent inport 1 2
  expect 2 '^$' 'not a number: 0xZZ' absent inport 0xZZ
  expect 2 '^$' 'not a number: 12abc' absent inport 12abc
  expect 2 '^$' 'not a number: 0x' absent inport 0x
  expect 2 '^$' '4294967296 does not fit a Java int' absent inport 4294967296
  expect 2 '^$' '70000 does not fit a Java short' absent outport 0x378 70000
  expect 2 '^$' '0x8000000000000000 does not fit a Java long' absent delayus 0x8000000000000000
  expect 2 '^$' 'not a flag: maybe' absent RTS maybe
  expect 2 '^$' 'not a number: x' absent soundout 1 x
  ;;
demo)
  out=$(virtual demo)
  status=$?
  echo "$out"
  for line in \
    'outport\(0x378, 0xa5\) +wrote 0xa5' \
    'inport\(0x378\) +read 0xa5' \
    '-> I/O ports work' \
    'opencom\("COM1:9600,N,8,1"\) +opened' \
    'sendbyte x5 +sent "hello"' \
    'readbyte x5 +received "hello"' \
    'RTS\(true\), CTS\(\) +CTS on' \
    'RTS\(false\), CTS\(\) +CTS off' \
    'closecom\(\) +closed' \
    '-> Serial line works' \
    'soundis\(\) +a sound device is present' \
    'soundgetrate\(\), soundgetbytes\(\) +11025 samples/s, 1 byte\(s\) each' \
    'soundin\(1102\) +1102 samples, 3[2-9]\.\.(21[7-9]|22[0-4]), (439|440|441) Hz' \
    'soundout\(those\), soundbusy\(\) +busy for [0-9]+ ms, the samples last (99|100) ms' \
    '-> Sound works' \
    'timeinit\(\), delay\(20\), timeread\(\) +[0-9]+ ms' \
    '-> Timing works' \
    'joystick\(\) +x 32767, y 32767, z 32767, r 32767, u 32767, v 32767, buttons 0' \
    '-> Joystick works' \
    'All five families work\.'; do
    if ! grep -Eq -- "$line" <<<"$out"; then
      echo "FAIL: the demo shows no line matching /$line/"
      ((++failures))
    fi
  done
  [[ $status -eq 0 ]] || { echo "FAIL: the demo exited $status"; ((++failures)); }
  ;;
*)
  echo "tool_test.sh: unknown part $3" >&2
  exit 2
  ;;
esac

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
