#!/usr/bin/env bash
# The quorlen command end to end, through the build's launcher.
# Usage: tool_test.sh LAUNCHER NO_PORT_DIR calls|demo NATIVES
#   NATIVES: the build's list of the natives ("method Family PROCEDURE (signature)" a line)
#   calls: exit status, standard output and standard error of single commands
#   demo:  the tour on the virtual port library shows every family working
set -uo pipefail
quorlen=$1
none=$2
natives=${4:-}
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

folder=$(cat "$(dirname "$quorlen")/platform-folder")  # this system's folder, linux-x86-64
virtual() { "$quorlen" --virtual "$@"; }
absent() { LD_LIBRARY_PATH=$none "$quorlen" "$@"; }

case $3 in
calls)
  usage='usage: quorlen \[PORT\] METHOD'
  # Results, printed in decimal; arrays space-separated; names in any case.
  expect 0 '^32767 32767 32767 32767 32767 32767 0$' '^$' virtual joystick
  expect 0 '^32767$' '^$' virtual JOYX
  expect 0 '^0$' '^$' virtual inport 0x378
  expect 0 '^$' '^$' virtual outport 0x378 0xff
  expect 0 '^true$' '^$' virtual opencom COM1:9600,N,8,1
  expect 0 '^false$' '^OPENCOM "COM1:fast": not a line description' virtual opencom COM1:fast
  expect 0 '^true$' '^$' virtual soundis
  expect 0 '^8000$' '^$' virtual soundsetrate 8000
  expect 0 '^$' '^$' virtual soundout 128 255 0
  expect 0 '^$' '^$' virtual soundout
  expect 0 '^[0-9]+$' '^$' virtual timereadus
  expect 0 '^$' '^$' virtual delayus 0x10
  # A QuorlenException: "quorlen: ", the method as typed, its message whole; exit 1.
  expect 1 '^$' $'^quorlen: inport: argument must be 0..65535\nINPORT:70000$' virtual inport 70000
  expect 1 '^$' $'^quorlen: INPORT: argument must be 0..65535\nINPORT:-1$' virtual INPORT -0x1
  expect 1 '^$' $'^quorlen: outport: argument must be 0..255\nOUTPORT:256$' virtual outport 0 0x100
  expect 1 '^$' $'^quorlen: delayus: argument must be 0..4294967295\nDELAYUS:4294967296$' virtual delayus 0x100000000
  # No port library found: the library's message, then once how to choose one.
  hint='quorlen: no port library could be loaded: --virtual, --hardware or --port PATH chooses one; QUORLEN_DEBUG=1 shows'
  expect 1 '^$' $'^quorlen: joyx: unable to load PORT.DLL\n'"$hint" absent joyx
  expect 0 '^quorlen [0-9]+\.[0-9]+\.[0-9]+$' '^$' absent --version
  # The list: every native of the build's list once, in its order, under its family.
  listed=$(virtual list)
  expected=$(awk '{ f = $2; gsub("_", " ", f); if (f != last) print f; last = f; print "  " $1 }' "$natives")
  shown=$(sed -E 's/^(  [^ ]+).*/\1/' <<<"$listed")
  if [[ -z $expected || $shown != "$expected" ]]; then
    echo "FAIL: list differs from $natives:"
    diff <(echo "$expected") <(echo "$shown")
    ((++failures))
  fi
  expect 0 $'\nI/O ports\n  inport <address:int 0..65535> -> short 0..255\n  outport <address:int 0..65535> <value:short 0..255>\nSerial line\n' '^$' virtual list
  expect 0 $'\n  soundout <samples:int>\\.\\.\\.\n' '^$' virtual list
  expect 0 $'\n  opencom <line:String> -> boolean\n' '^$' virtual list
  expect 0 $'\n  timeout <timeout:int 1..65535> -> int\n' '^$' virtual list
  expect 0 $'\n  delayus <wait:long 0..4294967295>\n' '^$' virtual list
  expect 0 $'\n  timeread -> long 0..4294967295\n' '^$' virtual list
  expect 0 $'\n  readbyte -> short 0..255, or -1 when none came in time\n  sendbyte <value:short 0..255>  \\(its answer \\(1: taken\\) is not returned\\)\n' '^$' virtual list
  expect 0 "^$usage" '^$' virtual help
  # Bad usage: "quorlen: " and what is wrong on standard error, exit 2; the port library is
  # not touched.
  expect 2 '^$' "^$usage" absent
  expect 2 '^$' '^quorlen: no method nosuch' absent nosuch 1
  expect 2 '^$' '^quorlen: list takes no arguments' absent list 1
  expect 2 '^$' '^quorlen: demo takes no arguments' absent demo now
  expect 2 '^$' $'^quorlen: inport: takes 1 argument, not 0\nquorlen: usage: inport <address:int 0..65535> -> short 0..255$' absent inport
  expect 2 '^$' '^quorlen: inport: takes 1 argument, not 2' absent inport 1 2
  expect 2 '^$' '^quorlen: inport: not a number: 0xZZ' absent inport 0xZZ
  expect 2 '^$' '^quorlen: inport: not a number: 12abc' absent inport 12abc
  expect 2 '^$' $'^quorlen: inport: not a number: 0x\n' absent inport 0x
  # A number the Java parameter cannot hold: the method's range where it has one.
  expect 2 '^$' '^quorlen: inport: 4294967296 is out of range for address \(0..65535\)' absent inport 4294967296
  expect 2 '^$' '^quorlen: outport: 40000 is out of range for value \(0..255\)' absent outport 0x378 40000
  expect 2 '^$' '^quorlen: delayus: 0x8000000000000000 is out of range for wait \(0..4294967295\)' absent delayus 0x8000000000000000
  expect 2 '^$' '^quorlen: soundsetrate: 4294967296 does not fit rate, a Java int \(-2147483648..2147483647\)' absent soundsetrate 4294967296
  expect 2 '^$' '^quorlen: soundout: 2147483648 does not fit samples element, a Java int' absent soundout 1 2147483648
  expect 2 '^$' '^quorlen: RTS: not a flag: maybe' absent RTS maybe
  expect 2 '^$' '^quorlen: soundout: not a number: x' absent soundout 1 x
  expect 2 '^$' '^quorlen: unknown option --fast' absent --fast joyx

  # run: one call per line in one process, so state carries from line to line; a failing
  # line reports and the run goes on, exit 1 at the end.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  printf '%s\n' 'opencom COM1' '# a comment' '' 'sendbyte 65' '  sendbyte 0x42  ' readbyte readbyte \
    'outport 0x378 7' 'inport 0x378' >"$work/ok.txt"
  expect 0 $'^true\n65\n66\n7$' '^$' virtual run "$work/ok.txt"
  printf '%s\n' 'outport 0x378 9' 'inport 70000' 'nosuch' 'inport 1 2' 'inport 0x378' >"$work/bad.txt"
  expect 1 '^9$' $'^quorlen: line 2: inport: argument must be 0..65535\nINPORT:70000\nquorlen: line 3: no method nosuch.*\nquorlen: line 4: inport: takes 1 argument, not 2\n' virtual run "$work/bad.txt"
  expect 0 $'^true\n65$' '^$' bash -c 'printf "opencom COM2:9600,N,8,1\nsendbyte 65\nreadbyte\n" | "$0" --virtual run -' "$quorlen"
  expect 1 '^$' $'^quorlen: line 1: joyx: unable to load PORT.DLL\n'"$hint"$'[^\n]*\nquorlen: line 2: joyy: unable to load PORT.DLL$' \
    bash -c 'printf "joyx\njoyy\n" | LD_LIBRARY_PATH="$1" "$0" run -' "$quorlen" "$none"
  # Standard input: each line answers before the next is read, as at a terminal.
  coproc session { "$quorlen" --virtual run - 2>&1; }
  echo 'opencom COM1' >&"${session[1]}"
  answer=""
  read -r -t 120 answer <&"${session[0]}"  # a guard against waiting for ever, not a time limit
  echo closecom >&"${session[1]}"
  input=${session[1]}
  exec {input}>&-
  wait "$session_PID"
  if [[ $answer == true ]]; then echo "ok:   run - answers a line before the next"; else
    echo "FAIL: run - gave no answer to its first line before standard input ended (got '$answer')"
    ((++failures))
  fi
  expect 2 '^$' "^quorlen: run: no file $work/missing.txt\$" absent run "$work/missing.txt"
  expect 2 '^$' '^quorlen: run takes one file' absent run

  # No Quorlen library: the loader's message with every place it tried, for every call.
  jar=$(dirname "$quorlen")/quorlen.jar
  java=${JAVA:-java}
  loader="Quorlen's native library could not be loaded for Linux on [a-z0-9_]+ \\(a [0-9]+-bit JVM\\); tried:"$'\n'"  java.library.path \\($work\\)"
  expect 1 '^$' "^quorlen: joyx: $loader" "$java" "-Djava.library.path=$work" -cp "$jar" QuorlenTool joyx
  expect 1 '^$' "^quorlen: line 1: joyx: $loader.*"$'\n'"quorlen: line 2: joyy: $loader" \
    bash -c 'printf "joyx\njoyy\n" | "$0" "-Djava.library.path=$1" -cp "$2" QuorlenTool run -' "$java" "$work" "$jar"
  expect 1 '^$' "^quorlen: demo: $loader" "$java" "-Djava.library.path=$work" -cp "$jar" QuorlenTool demo

  # --port PATH: the port library of that folder (or that file); --virtual and --hardware name
  # the folders beside the jar.
  virtualdir=$(dirname "$quorlen")/virtual-port/$folder
  expect 0 '^32767$' '^$' "$quorlen" --port "$virtualdir" joyx
  expect 0 '^32767$' '^$' "$quorlen" --port "$virtualdir/libport.so" joyx
  expect 0 $'^true\n65$' '^$' bash -c 'printf "opencom COM1\nsendbyte 65\nreadbyte\n" | "$0" --port "$1" run -' "$quorlen" "$virtualdir"
  expect 1 '^$' "^quorlen: --port: no libport.so in $work\$" "$quorlen" --port "$work" joyx
  expect 2 '^$' '^quorlen: --port needs' "$quorlen" --port
  expect 2 '^$' '^quorlen: --virtual: the port library is already given by --port' "$quorlen" --port "$work" --virtual joyx
  hardwaredir=$(dirname "$quorlen")/port/$folder
  if [[ ! -e $hardwaredir/libport.so ]]; then
    expect 1 '^$' "^quorlen: --hardware: no libport.so in $hardwaredir\$" "$quorlen" --hardware joyx
  fi

  # probe: quorlen-probe of the hardware folder or of --port's, its output and status passed
  # through.
  printf '#!/bin/sh\necho "probe $*"; echo "to stderr" >&2; exit 3\n' >"$work/quorlen-probe"
  chmod +x "$work/quorlen-probe"
  expect 3 '^probe -v COM1$' '^to stderr$' "$quorlen" --port "$work" probe -v COM1
  expect 1 '^$' "^quorlen: probe: no quorlen-probe in $virtualdir \\(from --port\\)$" "$quorlen" --port "$virtualdir" probe
  if [[ ! -e $hardwaredir/quorlen-probe ]]; then
    expect 1 '^$' "^quorlen: probe: no quorlen-probe in $hardwaredir \\(the hardware port library is not built there" "$quorlen" probe
  fi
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
    'All five families work\.' \
    "^  /.*/virtual-port/$folder/libport\\.so\$"; do
    if ! grep -Eq -- "$line" <<<"$out"; then
      echo "FAIL: the demo shows no line matching /$line/"
      ((++failures))
    fi
  done
  [[ $status -eq 0 ]] || { echo "FAIL: the demo exited $status"; ((++failures)); }
  expect 1 $'^A tour .*\n  none: unable to load PORT.DLL\n' '^quorlen: no port library could be loaded: ' absent demo
  ;;
*)
  echo "tool_test.sh: unknown part $3" >&2
  exit 2
  ;;
esac

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
