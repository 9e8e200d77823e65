#!/usr/bin/env bash
# dist/ through Maven, offline: tools/install-maven into a fresh local repository, then the
# example project (examples/maven) compiled against the installed coordinates, and run: the
# port example on the virtual library, Echo on a pty through the jar alone and through a
# port library the user names.
#   maven.sh SOURCE_DIR WORK
# Without Maven (tools/setup maven), the test says so and exits 77 (skipped).
set -uo pipefail
source=$1 work=$2
command -v mvn >/dev/null || { echo "SKIPPED: no mvn (tools/setup maven installs it)"; exit 77; }
repo=$work/repository
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; ((++failures)); }

"$source/tools/install-maven" "-Dmaven.repo.local=$repo" || fail "tools/install-maven"
version=$(sed -n 's|^  <version>\(.*\)</version>$|\1|p' "$source/dist/quorlen.pom")
for artifact in quorlen quorlen-module; do
  for file in "$artifact-$version.jar" "$artifact-$version.pom" "$artifact-$version-sources.jar" \
    "$artifact-$version-javadoc.jar"; do
    [[ -s $repo/org/quorlen/$artifact/$version/$file ]] || fail "$file not installed"
  done
done

# Maven's -o refuses even a file: repository it has not copied from before, so the first
# build resolves its plugins from Debian's folder (no network: every repository is mirrored
# there) and a second one, from scratch, runs with -o.
cp -r "$source/examples/maven" "$work/example"
maven=(mvn -B -q -s "$source/tools/maven-debian.xml" "-Dmaven.repo.local=$repo")
(cd "$work/example" && "${maven[@]}" compile) || fail "the example does not compile from Debian's plugins"
rm -rf "$work/example/target"
(cd "$work/example" && "${maven[@]}" -o compile) || fail "the example does not compile offline (-o)"
out=$(LD_LIBRARY_PATH=$source/dist/virtual-port/${QUORLEN_FOLDER:?} java -Djava.io.tmpdir="$work" \
  -cp "$work/example/target/classes:$repo/org/quorlen/quorlen-module/$version/quorlen-module-$version.jar" \
  com.example.Example 2>&1)
[[ $out == "inport(0x378) = 255" ]] || fail "the example printed: $out"

# Echo with the jar alone (no port library on any path): COM1 is a pty whose far end answers
# each byte in upper case, which only the bundled hardware port library reaches.
echo '$| = 1; while (sysread(STDIN, $c, 1)) { print uc $c }' >"$work/upper.pl"
socat pty,raw,echo=0,link="$work/com1" EXEC:"perl $work/upper.pl" &
peer=$!
trap 'kill $peer 2>/dev/null' EXIT
for _ in $(seq 100); do [[ -e $work/com1 ]] && break; sleep 0.05; done
mkdir -p "$work/tmp"
classes=$work/example/target/classes:$repo/org/quorlen/quorlen-module/$version/quorlen-module-$version.jar
out=$(env -u LD_LIBRARY_PATH QUORLEN_COM1="$work/com1" QUORLEN_QUIET=1 \
  java -Djava.io.tmpdir="$work/tmp" -cp "$classes" com.example.Echo 2>&1)
[[ $out == 'echo: sent "hello", received "HELLO"' ]] || fail "Echo through the bundled library printed: $out"
ls "$work"/tmp/quorlen-*/port/${QUORLEN_FOLDER:?}/libport.so >/dev/null 2>&1 || fail "no bundled port library extracted"
# A port library the user names wins: the virtual one's loopback answers as it was sent.
out=$(env -u LD_LIBRARY_PATH QUORLEN_COM1="$work/com1" QUORLEN_QUIET=1 \
  java -Djava.io.tmpdir="$work/tmp" "-Dquorlen.port=$source/dist/virtual-port/${QUORLEN_FOLDER:?}" \
  -cp "$classes" com.example.Echo 2>&1)
[[ $out == 'echo: sent "hello", received "hello"' ]] || fail "Echo through the named library printed: $out"
[[ $failures -eq 0 ]] && echo "ok: installed, compiled offline, ran" || { echo "$failures check(s) failed"; exit 1; }
