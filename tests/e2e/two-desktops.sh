#!/usr/bin/env bash
# Two desktops at once: the full runs of the FullRun group, started at the same moment in two
# Wine prefixes (WINEPREFIX and WINEPREFIX_1, each its own server, desktop and keyboard). Each
# must pass on its own terms (every run's whole journal exact, every log holding its own run's
# lines and no other), in prefixes that differ, and the two must have overlapped in time.
#   two-desktops.sh E2E_OMBRAVEL.EXE
set -uo pipefail
here=$(dirname "$0")
. "$here/../../scripts/wine-env.sh"
exe=$1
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

run() {  # run N PREFIX: the FullRun group in PREFIX; its times and output under $work/N.
  date +%s.%N >"$work/$1.start"
  (cd "$(dirname "$exe")" &&
    WINEPREFIX=$2 "$WINELOADER" "$exe" --gtest_filter='FullRun.*') >"$work/$1.out" 2>&1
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
  echo "== desktop $n: $prefix"
  cat "$work/$n.out"
  status=$(cat "$work/$n.status")
  if [ "$status" != 0 ]; then
    echo "FAILED: the runs in $prefix ended with status $status"
    failures=$((failures + 1))
  elif ! grep -q '^\[  PASSED  \] 1 test' "$work/$n.out"; then
    echo "FAILED: the FullRun group did not pass in $prefix"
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
