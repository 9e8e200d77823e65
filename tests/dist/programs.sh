#!/usr/bin/env bash
# A program of each kind, compiled and run against dist/ with one JDK:
#   programs.sh JAVA_HOME DIST WORK [native-access]
# classic  default package, quorlen.jar on the class path
# named    a named package, with quorlen.jar (the classic classes present) and with
#          quorlen-module.jar (the packaged classes alone) on the class path
# modular  requires org.quorlen; quorlen-module.jar on the module path
# Each runs on the virtual port library and with none, under -Xcheck:jni, with the Quorlen
# library taken from the jar (java.library.path names an empty folder). native-access: the
# runs grant native access as the README shows and deny it to everyone else, and no warning
# may appear (JDK 24 and later). The environment names this system's folder (QUORLEN_FOLDER,
# linux-x86-64) and the build's list of the natives (QUORLEN_NATIVES).
set -uo pipefail
jdk=$1 dist=$2 work=$3 access=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
platform=${QUORLEN_FOLDER:?} natives=${QUORLEN_NATIVES:?}
virtual=$dist/virtual-port/$platform
none=$work/none
failures=0
rm -rf "$work" && mkdir -p "$work/classes" "$none"

compile() {  # compile KIND JAVAC-OPTIONS...
  local kind=$1; shift
  mkdir -p "$work/classes/$kind"
  "$jdk/bin/javac" -Xlint:all -Werror -d "$work/classes/$kind" "$@" \
    $(find "$here/$kind" -name '*.java') || { echo "FAIL: $kind does not compile"; ((++failures)); }
}

# run NAME PORT_DIR EXPECT JVM-OPTIONS... -- PROGRAM-ARGUMENTS...
run() {
  local name=$1 port=$2 expect=$3; shift 3
  local tmp=$work/tmp-$name
  mkdir -p "$tmp"
  local out err status
  out=$(LD_LIBRARY_PATH=$port "$jdk/bin/java" -Xcheck:jni "-Djava.library.path=$none" \
    "-Djava.io.tmpdir=$tmp" "-Dquorlen.natives=$natives" "${@//@TMP@/$tmp}" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
  local problem=""
  [[ $status -eq 0 ]] || problem+=" exit $status;"
  grep -q "$expect: passed" <<<"$out" || problem+=" no \"$expect: passed\";"
  [[ -z $access ]] || [[ $err != *WARNING* ]] || problem+=" a warning;"
  [[ $err != *"QuorlenException.class not found"* ]] || problem+=" the missing-class substitute;"
  [[ $err != *"WARNING in native method"* ]] || problem+=" a JNI warning;"
  if [[ -n $problem ]]; then
    echo "FAIL: $name:$problem"
    echo "  stdout: $out"
    echo "  stderr: $err"
    ((++failures))
  else
    echo "ok:   $name"
  fi
}

classpath=() modulepath=()
if [[ -n $access ]]; then
  classpath=(--enable-native-access=ALL-UNNAMED --illegal-native-access=deny)
  modulepath=(--enable-native-access=org.quorlen --illegal-native-access=deny)
fi

compile classic -cp "$dist/quorlen.jar"
compile named -cp "$dist/quorlen.jar"
compile modular --module-path "$dist/quorlen-module.jar"
c=$work/classes
for port in virtual absent; do
  # Absent: none named, since the jars carry a hardware port library of their own.
  dir=$virtual choose=()
  [[ $port == virtual ]] || { dir=$none; choose=(-Dquorlen.port=none); }
  run "classic-$port" "$dir" classic "${classpath[@]}" "${choose[@]}" -cp "$c/classic:$dist/quorlen.jar" \
    ClassicProgram $port
  run "named-$port-quorlen.jar" "$dir" named "${classpath[@]}" "${choose[@]}" -cp "$c/named:$dist/quorlen.jar" \
    com.example.named.NamedProgram $port QuorlenException
  run "named-$port-quorlen-module.jar" "$dir" named "${classpath[@]}" "${choose[@]}" \
    -cp "$c/named:$dist/quorlen-module.jar" com.example.named.NamedProgram $port org.quorlen.QuorlenException
  run "modular-$port" "$dir" modular "${modulepath[@]}" "${choose[@]}" \
    --module-path "$c/modular:$dist/quorlen-module.jar" -m com.example.modular/com.example.modular.ModularProgram \
    $port @TMP@
done

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
