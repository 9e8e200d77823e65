#!/usr/bin/env bash
# Native access on JDK 24 and later, with the newest such JDK on this machine:
#   native-access.sh DIST WORK
# The JDK is looked for in $QUORLEN_NEW_JDK, $JAVA_HOME and /usr/lib/jvm/*; with none found,
# the test says so and exits 77 (skipped).
# - java -jar quorlen.jar prints no warning (its manifest grants native access), also with
#   --illegal-native-access=deny, on its own and when --virtual runs it again;
# - without the grant the JDK does warn, and deny refuses: the checks can fail;
# - the three kinds of program, granted as the README shows, under deny (programs.sh).
set -uo pipefail
dist=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0

feature() {  # the JDK's feature version, or 0
  "$1/bin/java" -version 2>&1 | sed -n '1s/^[^"]*"\([0-9]*\).*/\1/p' | grep . || echo 0
}
jdk="" best=0
for candidate in ${QUORLEN_NEW_JDK:-} ${JAVA_HOME:-} /usr/lib/jvm/*; do
  [[ -x $candidate/bin/java && -x $candidate/bin/javac ]] || continue
  version=$(feature "$candidate")
  if (( version >= 24 && version > best )); then jdk=$candidate best=$version; fi
done
if [[ -z $jdk ]]; then
  echo "SKIPPED: no JDK 24 or later found (looked in \$QUORLEN_NEW_JDK, \$JAVA_HOME, /usr/lib/jvm)"
  exit 77
fi
echo "JDK $best: $jdk"
java=$jdk/bin/java
virtual=$dist/virtual-port/${QUORLEN_FOLDER:?}
rm -rf "$work" && mkdir -p "$work"

# expect NAME CODE OUT_REGEX ERR_REGEX COMMAND...
expect() {
  local name=$1 code=$2 outre=$3 errre=$4; shift 4
  local out err status problem=""
  out=$("$@" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
  [[ $status -eq $code ]] || problem+=" exit $status, not $code;"
  [[ $out =~ $outre ]] || problem+=" stdout does not match /$outre/;"
  [[ $err =~ $errre ]] || problem+=" stderr does not match /$errre/;"
  if [[ -n $problem ]]; then
    echo "FAIL: $name:$problem"; echo "  stdout: $out"; echo "  stderr: $err"; ((++failures))
  else
    echo "ok:   $name"
  fi
}

nolib=-Djava.library.path=$work/none tmp=-Djava.io.tmpdir=$work
mkdir -p "$work/none"
expect "jar list" 0 $'^Joystick\n' '^$' "$java" -jar "$dist/quorlen.jar" list
expect "jar call" 0 '^32767$' '^$' env LD_LIBRARY_PATH="$virtual" "$java" "$nolib" "$tmp" \
  -jar "$dist/quorlen.jar" joyx
expect "jar call, deny" 0 '^32767$' '^$' env LD_LIBRARY_PATH="$virtual" "$java" "$nolib" "$tmp" \
  --illegal-native-access=deny -jar "$dist/quorlen.jar" joyx
expect "jar --virtual, deny" 0 '^0$' '^$' "$java" "$nolib" "$tmp" --illegal-native-access=deny \
  -jar "$dist/quorlen.jar" --virtual inport 0x378
# Without the grant: the warning this test looks for, and deny's refusal.
expect "class path, no grant" 0 '^32767$' 'WARNING: A restricted method' \
  env LD_LIBRARY_PATH="$virtual" "$java" "$nolib" "$tmp" -cp "$dist/quorlen.jar" QuorlenTool joyx
expect "class path, no grant, deny" 1 '^$' 'IllegalCallerException|cannot load the Quorlen library' \
  env LD_LIBRARY_PATH="$virtual" "$java" "$nolib" "$tmp" --illegal-native-access=deny \
  -cp "$dist/quorlen.jar" QuorlenTool joyx

"$here/programs.sh" "$jdk" "$dist" "$work/programs" native-access || ((++failures))
[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
