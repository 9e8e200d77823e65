#!/usr/bin/env bash
# The jar's natives between two users, root and nobody, each in a temporary folder of its own
# that is shared as /tmp is (root's, mode 1777): where the other user made quorlen-VERSION-USER
# first (mode 0755 or 0700), the natives load from a fresh private folder and nothing is
# written to the planted one; nobody also extracts and loads on its own, and again from the
# warm cache without rewriting it.
# Usage: asusers.sh FOLDER VERSION JAVA ARGUMENTS...   (the JVM and its arguments before JarAlone)
set -euo pipefail
dir=$1 version=$2
shift 2
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: not root: a folder of another user cannot be made"
  exit 77
fi
rm -rf "$dir"
mkdir -p "$dir"

as() {  # as USER COMMAND...
  if [[ $1 == root ]]; then
    "${@:2}"
  else
    setpriv --reuid="$1" --regid=nogroup --clear-groups -- "${@:2}"
  fi
}

# check VICTIM CASE PLANTER MODE JAVA...: JarAlone CASE as VICTIM, after PLANTER (if any)
# made the folder with MODE.
check() {
  local victim=$1 case=$2 planter=$3 mode=$4
  shift 4
  local tmp="$dir/$victim-$case${planter:+-$planter-$mode}"
  mkdir "$tmp"
  chmod 1777 "$tmp"
  [[ -z $planter ]] || as "$planter" mkdir -m "$mode" "$tmp/quorlen-$version-$victim"
  echo "== $victim, $case${planter:+, the folder made first by $planter with mode $mode}"
  as "$victim" "$@" "-Djava.io.tmpdir=$tmp" JarAlone "$case" "$tmp" 2>&1 | sed 's/^/  /' || failed=1
}
failed=0
for mode in 755 700; do
  check root elsewhere nobody "$mode" "$@"
  check nobody elsewhere root "$mode" "$@"
done
check nobody warm "" "" "$@"
exit "$failed"
