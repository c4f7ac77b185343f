#!/usr/bin/env bash
# A night of recordings in a few minutes: repairs N recordings through the folder example
# (examples/repair-folder.cmd) with the built Ombravel.exe against the stand-in mpeg2repair.exe,
# faults mixed in a fixed order that repeats every eight recordings:
#   1 the stand-in ends without "Status:"      2 it hangs past /TIMEOUT 5
#   3 it shows an error box                    4 it refuses to close
#   5 Ombravel is killed while the form is filled (the stand-in ends the program that started it)
#   6 a Cyrillic name fails (ends without "Status:")
#   7, 8 normal
# and one recording still being written (written just now; the others an hour ago). Then a
# second pass with the same faults, in which every failed recording fails again, and a third
# without faults, with the growing recording left alone long enough by then. Last, a /LOGONLY
# pass over a folder whose good output is already in OUTFOLDER. A recording counts as what a
# person would see: repaired only when its last line in the record says 0 and its output is in
# OUTFOLDER; failed only when its last line says another status, nothing of it is left in
# OUTFOLDER, and its files are in failed\ where the line says. It checks, and exits 1 when any
# check fails:
#   - after the first pass every recording is repaired or failed so, every recording without a
#     fault repaired, and the growing one still being written (status 7) and nowhere else;
#   - after the second, each recording the first failed failed again, its files of both passes
#     in failed\ side by side, and no recording repaired by the first run again;
#   - the third pass repairs every recording that is not yet repaired;
#   - the /LOGONLY pass leaves the good output where it was, and moves nothing into failed\;
#   - no file named OMB* anywhere under OUTFOLDER;
#   - no mpeg2repair.exe or Ombravel.exe left running in the Wine prefix;
#   - no run longer than its time limit (5 s) plus 30 s, by the activity log.
# and prints the wall time per recording of each pass.
#
#   bash scripts/soak.sh N [build-dir]
# build-dir: the win64 tree (default build/win64). With WINEPREFIX set (as ctest sets it) the
# runs use that prefix; otherwise a prefix of its own in build-dir/soak-prefix, which is its own
# desktop. Names outside ASCII need LC_ALL=C.UTF-8, which the script sets.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-}
build=$(cd "${2:-$here/build/win64}" && pwd) || exit 2
if ! [[ $n =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: soak.sh N [build-dir]   (N recordings, 1 or more)" >&2
  exit 2
fi
for exe in Ombravel.exe mpeg2repair.exe; do
  if [ ! -f "$build/bin/$exe" ]; then
    echo "soak: $build/bin/$exe is missing: build the win64 tree first" >&2
    exit 2
  fi
done
. "$here/scripts/wine-env.sh"
export WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$build/soak-prefix
  own_prefix=1
  bash "$here/tests/wine/setup-prefix.sh" "$WINEPREFIX" >/dev/null || exit 2
fi
timeout_s=5
limit_s=$((timeout_s + 30))

stage=$build/soak-$n
rm -rf "$stage"
mkdir -p "$stage/examples" "$stage/in" || exit 2
cp "$build/bin/Ombravel.exe" "$build/bin/mpeg2repair.exe" "$stage/" || exit 2
cp "$here/examples/repair-folder.cmd" "$stage/examples/" || exit 2
stage_win="Z:${stage//\//\\}"

# The recordings: each names its fault inside, where the stand-in reads it.
names=()
normal=()
for ((i = 1; i <= n; i++)); do
  id=$(printf '%03d' "$i")
  case $(((i - 1) % 8)) in
    0) name="rec-$id-ends.mpg" fault="ExitWithoutStatus=3" ;;
    1) name="rec-$id-hangs.mpg" fault="NeverFinish=1" ;;
    2) name="rec-$id-errorbox.mpg" fault="ErrorBox=1" ;;
    3) name="rec-$id-staysopen.mpg" fault="RefuseClose=1" ;;
    4) name="rec-$id-killed.mpg" fault="KillLauncher=1" ;;
    5) name="Запись-$id.mpg" fault="ExitWithoutStatus=4" ;;
    *) name="rec-$id.mpg" fault="" ;;
  esac
  printf 'MPEG-2 stand-in input %s\r\n%s\r\n' "$id" "$fault" >"$stage/in/$name"
  touch -d '-1 hour' "$stage/in/$name"
  names+=("$name")
  [ -z "$fault" ] && normal+=("$name")
done
growing=rec-growing.mpg
printf 'MPEG-2 stand-in input, still being recorded\r\n' >"$stage/in/$growing"

settings() {
  printf '[mpeg2repair]\r\nPidMs=800\r\nWorkMs=500\r\nTracks=1\r\nFaultsFromInput=%s\r\n' "$1" \
    >"$stage/mpeg2repair.ini"
}

# One pass of the folder example over in (or $2) into out (or $3); its console output goes to
# pass-N.txt. Further arguments are switches.
pass() {
  local started ended number=$1 in=${2:-in} out=${3:-out}
  shift 3 2>/dev/null || shift $#
  started=$(date +%s.%N)
  timeout $((n * (limit_s + 30) + 120)) "$WINELOADER" cmd /c \
    "$stage_win\\examples\\repair-folder.cmd" "$stage_win\\$in" "$stage_win\\$out" \
    /SAT /TIMEOUT "$timeout_s" "$@" >"$stage/pass-$number.txt" 2>&1
  echo "pass $number: folder example ended with $?"
  ended=$(date +%s.%N)
  pass_seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
}

failures=0
check() {  # check DESCRIPTION CONDITION-STATUS
  if [ "$2" -eq 0 ]; then
    echo "ok    $1"
  else
    echo "FAIL  $1"
    failures=$((failures + 1))
  fi
}

# The last line of the record for a recording (cmd writes "?" for each Cyrillic letter) as
# "status|files", empty when it has none.
last_record() {
  python3 - "$stage/out/repair-folder.csv" "$(shown "$1")" <<'PY'
import csv, sys
try:
    rows = list(csv.reader(open(sys.argv[1], encoding="latin-1", newline="")))
except OSError:
    rows = []
last = [r for r in rows[1:] if len(r) == 8 and r[2] == sys.argv[2]]
print(f"{last[-1][3]}|{last[-1][7]}" if last else "")
PY
}
shown() {
  local name=$1
  echo "${name//[А-Яа-яЁё]/?}"
}

# The path under out of what a record's files column names, the recording's own name put back.
files_path() {
  local name=$1 files=$2 s
  s=$(shown "$name")
  files=${files//\\//}
  echo "${files/"${s%.mpg}"/"${name%.mpg}"}"
}

# repaired NAME / failed NAME: what the record and the folders show of a recording. failed
# prints where its files are (or "none").
repaired() {
  local rec
  rec=$(last_record "$1")
  [ "${rec%%|*}" = 0 ] && [ -f "$stage/out/$1" ] && [ ! -e "$stage/out/$1.unfinished" ]
}
failed() {
  local rec status files
  rec=$(last_record "$1")
  status=${rec%%|*} files=${rec#*|}
  [ -n "$rec" ] && [ "$status" != 0 ] && [ "$status" != 7 ] || return 1
  [ ! -e "$stage/out/$1" ] && [ ! -e "$stage/out/$1.txt" ] && [ ! -e "$stage/out/$1.unfinished" ] ||
    return 1
  if [ "$files" != none ]; then
    [ -f "$stage/out/$(files_path "$1" "$files")" ] || return 1
  fi
  echo "$files"
}

settings 1
pass 1
pass1_seconds=$pass_seconds
failed_first=()
declare -A where_first=()
bad=0
for name in "${names[@]}"; do
  if repaired "$name"; then continue; fi
  if where=$(failed "$name"); then
    failed_first+=("$name")
    where_first[$name]=$where
    continue
  fi
  echo "      $name: neither repaired nor failed: record '$(last_record "$name")'," \
    "in OUTFOLDER: $(cd "$stage/out" && ls -d -- "$name"* 2>/dev/null | tr '\n' ' ')"
  bad=1
done
for name in "${normal[@]}"; do
  repaired "$name" || { echo "      $name: a recording without a fault not repaired"; bad=1; }
done
check "first pass: each recording repaired, or failed with its files in failed\\ (${#failed_first[@]} failed)" $bad
rec=$(last_record "$growing")
bad=0
if [ "${rec%%|*}" != 7 ] || [ -e "$stage/out/$growing" ] || [ -e "$stage/out/$growing.txt" ] ||
  [ -e "$stage/out/failed/$growing" ]; then
  echo "      $growing: record '$rec', or files of it in OUTFOLDER"
  bad=1
fi
check "first pass: the recording still being written left for the next (status 7)" $bad

pass 2
bad=0
for name in "${failed_first[@]}"; do
  if ! where=$(failed "$name"); then
    echo "      $name: did not fail again: record '$(last_record "$name")'"
    bad=1
  elif [ "$where" != none ] && { [ "$where" = "${where_first[$name]}" ] ||
    { [ "${where_first[$name]}" != none ] &&
      [ ! -f "$stage/out/$(files_path "$name" "${where_first[$name]}")" ]; }; }; then
    echo "      $name: the second failure's files ('$where') not beside the first's ('${where_first[$name]}')"
    bad=1
  fi
done
for name in "${names[@]}"; do
  # A recording repaired by the first pass is skipped as done: no new line in the record.
  if [[ " ${failed_first[*]} " != *" $name "* ]] && ! repaired "$name"; then
    echo "      $name: repaired by the first pass, not by the record and folders of the second"
    bad=1
  fi
done
check "second pass: each failed recording failed again, its files beside the first failure's" $bad

touch -d '-1 hour' "$stage/in/$growing"
settings 0
pass 3
pass3_seconds=$pass_seconds
bad=0
for name in "${names[@]}" "$growing"; do
  if ! repaired "$name"; then
    echo "      $name: not repaired after the third pass: record '$(last_record "$name")'"
    bad=1
  fi
done
check "third pass: every recording repaired, ${#failed_first[@]} of them this pass, and the grown one" $bad

# A good output already in OUTFOLDER, and a /LOGONLY pass, which Ombravel refuses for it.
mkdir -p "$stage/in-logonly" "$stage/out-logonly"
printf 'MPEG-2 stand-in input\r\n' >"$stage/in-logonly/kept.mpg"
touch -d '-1 hour' "$stage/in-logonly/kept.mpg"
printf 'a good output of an earlier pass\r\n' >"$stage/out-logonly/kept.mpg"
pass 4 in-logonly out-logonly /LOGONLY
bad=0
if [ "$(cat "$stage/out-logonly/kept.mpg" 2>/dev/null)" != $'a good output of an earlier pass\r' ] ||
  [ -e "$stage/out-logonly/failed" ]; then
  echo "      kept.mpg: the good output was moved or changed"
  bad=1
fi
check "/LOGONLY pass: a good output there before stays where it was" $bad

omb=$(find "$stage/out" -iname 'OMB*' | head -n 5)
[ -n "$omb" ] && echo "$omb"
check "no OMB* file under OUTFOLDER" "$([ -z "$omb" ]; echo $?)"

# Processes of this prefix only: other Wine prefixes on the machine are not ours to judge.
left=()
for pid in $(pgrep -f '(mpeg2repair|Ombravel)\.exe' || true); do
  if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    left+=("$pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")")
  fi
done
for l in "${left[@]}"; do echo "      left running: $l"; done
check "no mpeg2repair.exe or Ombravel.exe left running" ${#left[@]}

# Each run from "Program Started" to its last line, by the activity log (seconds).
longest=0
runs=0
over=0
while read -r seconds; do
  runs=$((runs + 1))
  ((seconds > longest)) && longest=$seconds
  ((seconds > limit_s)) && over=$((over + 1))
done < <(
  tr -d '\r' <"$stage/Ombravel.LOG" |
    sed -E 's/^([0-9/]+) +([0-9:]+ ?[AP]?M?) - (.*)$/\1 \2|\3/' |
    while IFS='|' read -r when message; do
      echo "$(date -d "$when" +%s 2>/dev/null || echo x)|$message"
    done |
    awk -F'|' '
      $2 == "Program Started" { if (start != "") print last - start; start = $1 }
      { last = $1 }
      END { if (start != "") print last - start }'
)
check "no run longer than ${limit_s} s (${runs} runs, the longest ${longest} s)" $over

per1=$(awk -v t="$pass1_seconds" -v k="$n" 'BEGIN { printf "%.1f", t / k }')
per3=$(awk -v t="$pass3_seconds" -v k="$((${#failed_first[@]} + 1))" 'BEGIN { printf "%.1f", t / k }')
printf 'soak: %d recordings, %d failed in the first pass\n' "$n" "${#failed_first[@]}"
printf 'soak: first pass %.0f s, %s s per recording; third pass %.0f s, %s s per repaired recording\n' \
  "$pass1_seconds" "$per1" "$pass3_seconds" "$per3"
if [ -n "$own_prefix" ]; then await_wine_server 60 || true; fi
if [ $failures -gt 0 ]; then
  echo "soak: $failures check(s) failed; the folders are in $stage"
  exit 1
fi
echo "soak: all checks passed"
