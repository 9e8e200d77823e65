#!/usr/bin/env bash
# The same commit builds the same bytes: this tree built again in another folder, later,
# under another time zone, locale and umask, gives a dist/ identical to DIST file by file
# (jars, natives, debug files, the debug zip, Javadoc and poms).
# Usage: reproducible.sh SOURCE DIST WORK [CMAKE-OPTION...]
set -uo pipefail
source=$1 dist=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
(
  umask 077
  export TZ=Pacific/Kiritimati LC_ALL=C
  cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DQUORLEN_DIST_DIR="$work/dist" "$@" \
    >"$work/configure.log" 2>&1 &&
    cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1
) || { echo "FAIL: the second build failed (see $work)"; tail -20 "$work/build.log" "$work/configure.log"; exit 1; }

cd "$dist" || exit 1
first=$(find . -type f | sort)
second=$(cd "$work/dist" && find . -type f | sort)
status=0
if [[ $first != "$second" ]]; then
  echo "FAIL: the two builds hold different files:"
  diff <(echo "$first") <(echo "$second")
  status=1
fi
different=0
for file in $first; do
  if [[ -f $work/dist/$file ]] && ! cmp -s "$file" "$work/dist/$file"; then
    echo "FAIL: $file differs"
    different=$((different + 1))
  fi
done
(( different == 0 )) || status=1
echo "$(wc -l <<<"$first") files compared, $different differ"
exit $status
