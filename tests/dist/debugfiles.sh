#!/usr/bin/env bash
# The natives of dist/ are stripped and each pairs with its debug file in dist/debug/: the
# same build id, a debug link eu-unstrip accepts (ELF), and gdb finds the source line of a
# function through it (the host's ELF and the Windows DLLs). quorlen-debug.zip holds the
# same debug files. A debug file of another build, or none, fails.
# Usage: debugfiles.sh DIST WORK
set -uo pipefail
dist=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A function each kind of native surely has, for gdb to find the line of.
function_of() {
  case $1 in
    *libQuorlen.so | *Quorlen.dll) echo JNI_OnLoad ;;
    *quorlen-probe) echo main ;;
    *quorlen-probe.exe) echo wmain ;;
    *) echo OPENCOM ;;
  esac
}
buildid() { readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: //p'; }
# gdb's answer for the line of function $2 in the native $1, with the debug file $3 beside
# it under the name the debug link gives (or none).
gdbline() {
  local dir="$work/gdb/$(basename "$1")"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$1" "$dir/"
  [[ -z ${3:-} ]] || cp "$3" "$dir/$(basename "$1").debug"
  gdb -nx -batch -ex "file $dir/$(basename "$1")" -ex "info line $2" 2>&1 | tail -1
}

cd "$dist" || exit 1
natives=$(find . -path ./debug -prune -o -type f \( -name '*.so' -o -name '*.dll' \
  -o -name quorlen-probe -o -name quorlen-probe.exe \) -print | sed 's|^\./||' | sort)
[[ -n $natives ]] || fail "no natives in $dist"
count=0
for native in $natives; do
  count=$((count + 1))
  debug="debug/$native.debug"
  [[ -f $debug ]] || { fail "$native: no $debug"; continue; }
  grep -q '\.debug_info' <<<"$(objdump -h "$native" 2>/dev/null)" && fail "$native: not stripped"
  grep -q '\.debug_info' <<<"$(objdump -h "$debug" 2>/dev/null)" || fail "$debug: no debug information"
  case $(od -An -c -N4 "$native" | tr -d ' ') in
    177ELF)
      id=$(buildid "$native")
      [[ -n $id && $id == "$(buildid "$debug")" ]] || fail "$native: build id ${id:-none}, the debug file's $(buildid "$debug")"
      eu-unstrip -o "$work/joined" "$native" "$debug" >"$work/unstrip.log" 2>&1 ||
        fail "$native: eu-unstrip does not pair it with $debug: $(cat "$work/unstrip.log")"
      ;;
  esac
  # gdb on the host's ELF (x86-64) and on PE.
  if [[ $native == *.dll || $native == *.exe || $native == linux-x86-64/* || $native == */linux-x86-64/* ]]; then
    f=$(function_of "$native")
    answer=$(gdbline "$native" "$f" "$debug")
    [[ $answer == Line\ * ]] || fail "$native: gdb finds no line of $f with its debug file: $answer"
    answer=$(gdbline "$native" "$f")
    [[ $answer != Line\ * ]] || fail "$native: gdb finds a line of $f without its debug file"
  fi
done

# A debug file of another native is refused.
if [[ -f linux-x86-64/libQuorlen.so && -f debug/virtual-port/linux-x86-64/libport.so.debug ]]; then
  eu-unstrip -o "$work/joined" linux-x86-64/libQuorlen.so debug/virtual-port/linux-x86-64/libport.so.debug \
    >/dev/null 2>&1 && fail "eu-unstrip pairs libQuorlen.so with the virtual port library's debug file"
  answer=$(gdbline linux-x86-64/libQuorlen.so JNI_OnLoad debug/virtual-port/linux-x86-64/libport.so.debug)
  [[ $answer != Line\ * ]] || fail "gdb takes the virtual port library's debug file for libQuorlen.so"
fi

# The zip holds exactly dist/debug/.
zipped=$(unzip -Z1 quorlen-debug.zip 2>/dev/null | grep -v '/$' | sort)
kept=$(cd debug && find . -type f | sed 's|^\./||' | sort)
[[ -n $zipped && $zipped == "$kept" ]] || fail "quorlen-debug.zip does not hold dist/debug/ as it is"

echo "$count natives paired with their debug files"
(( failures == 0 )) || { echo "$failures check(s) failed"; exit 1; }
