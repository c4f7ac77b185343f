#!/usr/bin/env bash
# The main job, for real: installs what is needed, builds both programs, then runs
# Ombravel.exe under wine64 (headless) against the stand-in mpeg2repair.exe on a sample input,
# choosing audio track 2, and shows the activity log and what the stand-in received.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
. "$here/scripts/wine-env.sh"
"$here/scripts/install-deps.sh"
BUILD_ROOT=$root "$here/scripts/build.sh" win64 win32

prefix=$root/demo-prefix
"$here/tests/wine/setup-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY

stage=$root/demo
rm -rf "$stage"
mkdir -p "$stage"
cp "$root/win64/bin/Ombravel.exe" "$root/win64/bin/mpeg2repair.exe" "$stage/"
printf '[mpeg2repair]\r\nTracks=3\r\n' >"$stage/mpeg2repair.ini"
head -c 65536 /dev/urandom >"$stage/sample input.mpg"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

echo "== Ombravel /AT 2 \"sample input.mpg\" \"sample output (repaired).mpg\""
set +e
"$WINELOADER" "$stage/Ombravel.exe" /AT 2 "$(winpath "$stage/sample input.mpg")" \
  "$(winpath "$stage/sample output (repaired).mpg")"
status=$?
set -e
await_wine_server 60 || true
echo "== exit status: $status"
echo "== activity log ($stage/Ombravel.LOG)"
tr -d '\r' <"$stage/Ombravel.LOG"
echo "== what the stand-in mpeg2repair was asked (its log file, sample output (repaired).mpg.txt)"
tr -d '\r' <"$stage/sample output (repaired).mpg.txt" 2>/dev/null || echo "(no record written)"
echo "== what the stand-in received (mpeg2repair.journal)"
tr -d '\r' <"$stage/mpeg2repair.journal" 2>/dev/null || echo "(no journal)"
exit $status
