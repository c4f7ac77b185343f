#!/usr/bin/env bash
# Two desktops at once: two groups of whole runs, started at the same moment in two Wine
# prefixes (WINEPREFIX and WINEPREFIX_1, each its own server, desktop and keyboard). Each group
# must pass on its own terms (every run's whole journal exact, every log holding its own run's
# lines and no other), in prefixes that differ, and the two must have overlapped in time.
#   two-desktops.sh E2E_OMBRAVEL.EXE GROUP GROUP     (gtest filters, for example 'FullRun.*')
set -uo pipefail
here=$(dirname "$0")
. "$here/../../scripts/wine-env.sh"
exe=$1
groups=("$2" "$3")
first=${WINEPREFIX:-}
second=${WINEPREFIX_1:-}
if [ -z "$first" ] || [ -z "$second" ]; then
  echo "FAILED: two desktops needed (WINEPREFIX and WINEPREFIX_1)"
  exit 1
fi
if [ "$(realpath -m "$first")" = "$(realpath -m "$second")" ]; then
  echo "FAILED: both desktops are the prefix $first"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run N PREFIX: group N in PREFIX; its times and output under $work/N.
  date +%s.%N >"$work/$1.start"
  (cd "$(dirname "$exe")" &&
    WINEPREFIX=$2 "$WINELOADER" "$exe" --gtest_filter="${groups[$1]}") >"$work/$1.out" 2>&1
  echo $? >"$work/$1.status"
  date +%s.%N >"$work/$1.end"
}
run 0 "$first" &
run 1 "$second" &
wait

failures=0
for n in 0 1; do
  prefix=$first
  [ $n -eq 1 ] && prefix=$second
  echo "== desktop $n: ${groups[$n]} in $prefix"
  cat "$work/$n.out"
  status=$(cat "$work/$n.status")
  if [ "$status" != 0 ]; then
    echo "FAILED: the runs in $prefix ended with status $status"
    failures=$((failures + 1))
  elif ! grep -q '^\[  PASSED  \] [1-9][0-9]* test' "$work/$n.out" ||
    grep -q '^\[  FAILED  \]' "$work/$n.out"; then
    echo "FAILED: ${groups[$n]} did not pass in $prefix"
    failures=$((failures + 1))
  fi
done
# Each side started before the other ended: the two desktops were typed into at the same time.
overlap=$(awk -v s0="$(cat "$work/0.start")" -v e0="$(cat "$work/0.end")" \
  -v s1="$(cat "$work/1.start")" -v e1="$(cat "$work/1.end")" \
  'BEGIN { lo = (s0 > s1) ? s0 : s1; hi = (e0 < e1) ? e0 : e1; printf "%.1f", hi - lo }')
echo "== the two desktops ran side by side for $overlap s"
if awk -v o="$overlap" 'BEGIN { exit !(o <= 0) }'; then
  echo "FAILED: the two runs did not overlap"
  failures=$((failures + 1))
fi
exit $((failures > 0))
