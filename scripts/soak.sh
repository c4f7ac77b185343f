#!/usr/bin/env bash
# A night of recordings in a few minutes: repairs N recordings through the folder example
# (examples/repair-folder.cmd) with the built Ombravel.exe against the stand-in mpeg2repair.exe,
# faults mixed in a fixed order that repeats every eight recordings:
#   1 the stand-in ends without "Status:"      2 it hangs past /TIMEOUT 5
#   3 it shows an error box                    4 it refuses to close
#   5 Ombravel is killed while the form is filled (the stand-in ends the program that started it)
#   6 a Cyrillic name fails (ends without "Status:")
#   7, 8 normal
# Then a second pass without faults. It checks, and exits 1 when any check fails:
#   - after the first pass every recording is repaired under its name, or has its line in the
#     record with a status other than 0 and nothing left in OUTFOLDER beside failed\;
#   - the second pass repairs every recording that the first failed;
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
  names+=("$name")
done

settings() {
  printf '[mpeg2repair]\r\nPidMs=800\r\nWorkMs=500\r\nTracks=1\r\nFaultsFromInput=%s\r\n' "$1" \
    >"$stage/mpeg2repair.ini"
}

# One pass of the folder example; its console output goes to pass-N.txt.
pass() {
  local started ended
  started=$(date +%s.%N)
  timeout $((n * (limit_s + 30) + 120)) "$WINELOADER" cmd /c \
    "$stage_win\\examples\\repair-folder.cmd" "$stage_win\\in" "$stage_win\\out" \
    /SAT /TIMEOUT "$timeout_s" >"$stage/pass-$1.txt" 2>&1
  echo "pass $1: folder example ended with $?"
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

# The record's line of a recording (cmd writes "?" for each Cyrillic letter), and its status.
record_status() {
  local shown=$1
  shown=${shown//[А-Яа-яЁё]/?}
  grep -F ",\"$shown\"," "$stage/out/repair-folder.csv" 2>/dev/null | tail -n 1 |
    sed -E 's/^"[^"]*","[^"]*",([0-9]*),.*/\1/'
}

settings 1
pass 1
pass1_seconds=$pass_seconds
failed=()
bad=0
for name in "${names[@]}"; do
  if [ -f "$stage/out/$name" ]; then continue; fi
  status=$(record_status "$name")
  if [ -z "$status" ] || [ "$status" = 0 ] || [ -e "$stage/out/$name.txt" ] ||
    [ -e "$stage/out/$name.unfinished" ]; then
    echo "      $name: not repaired, record status '${status}', or files left in OUTFOLDER"
    bad=1
  fi
  failed+=("$name")
done
check "first pass: each recording repaired, or its line in the record and its files in failed\\" $bad

settings 0
pass 2
pass2_seconds=$pass_seconds
bad=0
for name in "${failed[@]}"; do
  if [ ! -f "$stage/out/$name" ]; then
    echo "      $name: not repaired by the second pass"
    bad=1
  fi
done
check "second pass: the ${#failed[@]} recording(s) the first failed repaired" $bad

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
per2=$(awk -v t="$pass2_seconds" -v k="${#failed[@]}" 'BEGIN { if (k > 0) printf "%.1f", t / k; else print "-" }')
printf 'soak: %d recordings, %d failed in the first pass\n' "$n" "${#failed[@]}"
printf 'soak: first pass %.0f s, %s s per recording; second pass %.0f s, %s s per repaired recording\n' \
  "$pass1_seconds" "$per1" "$pass2_seconds" "$per2"
if [ -n "$own_prefix" ]; then await_wine_server 60 || true; fi
if [ $failures -gt 0 ]; then
  echo "soak: $failures check(s) failed; the folders are in $stage"
  exit 1
fi
echo "soak: all checks passed"
