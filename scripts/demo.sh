#!/usr/bin/env bash
# The main job, for real: installs what is needed and builds both programs (quietly: their
# output goes to a file, shown only when something fails), then runs Ombravel.exe under wine64
# (headless) against the stand-in mpeg2repair.exe on a sample input, choosing audio track 2, and
# shows the run's activity log, what its exit status means, the files it wrote, and what the
# stand-in was asked and received.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
. "$here/scripts/wine-env.sh"

prefix=$root/demo-prefix
mkdir -p "$root"
build_log=$root/demo-build.log
echo "== building Ombravel.exe and the stand-in mpeg2repair.exe (output in $build_log)"
if ! {
  "$here/scripts/install-deps.sh" &&
    BUILD_ROOT=$root "$here/scripts/build.sh" win64 win32 &&
    "$here/tests/wine/setup-prefix.sh" "$prefix"
} >"$build_log" 2>&1; then
  cat "$build_log"
  echo "== the build failed: its output is above, and in $build_log"
  exit 1
fi
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY

stage=$root/demo
rm -rf "$stage"
mkdir -p "$stage"
cp "$root/win64/bin/Ombravel.exe" "$root/win64/bin/mpeg2repair.exe" "$stage/"
printf '[mpeg2repair]\r\nTracks=3\r\n' >"$stage/mpeg2repair.ini"
head -c 65536 /dev/urandom >"$stage/sample input.mpg"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
before=$(cd "$stage" && ls -A)

# What each exit status of Ombravel means.
meaning() {
  case $1 in
    0) echo "the run went through to its end, and mpeg2repair's files are there" ;;
    1) echo "the command line was refused" ;;
    2) echo "mpeg2repair could not be started or driven" ;;
    3) echo "the user pressed Abort" ;;
    4) echo "an error stopped the run" ;;
    5) echo "mpeg2repair failed" ;;
    6) echo "the desktop could not be typed into" ;;
    *) echo "an exit status Ombravel does not use" ;;
  esac
}

echo "== Ombravel /AT 2 \"sample input.mpg\" \"sample output (repaired).mpg\"   (in $stage)"
set +e
"$WINELOADER" "$stage/Ombravel.exe" /AT 2 "$(winpath "$stage/sample input.mpg")" \
  "$(winpath "$stage/sample output (repaired).mpg")"
status=$?
set -e
await_wine_server 60 || true
echo "== the run's activity log (Ombravel.LOG)"
tr -d '\r' <"$stage/Ombravel.LOG" 2>/dev/null || echo "(no log written)"
echo "== exit status $status: $(meaning "$status")"
echo "== the files the run wrote"
written=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  grep -qxF -- "$name" <<<"$before" && continue
  printf '   %8d bytes  %s\n' "$(stat -c %s "$stage/$name")" "$name"
  written=$((written + 1))
done < <(cd "$stage" && ls -A)
[ $written -gt 0 ] || echo "   (none)"
echo "== what the stand-in mpeg2repair was asked (its log file, sample output (repaired).mpg.txt)"
tr -d '\r' <"$stage/sample output (repaired).mpg.txt" 2>/dev/null || echo "(no record written)"
echo "== what the stand-in received (mpeg2repair.journal)"
tr -d '\r' <"$stage/mpeg2repair.journal" 2>/dev/null || echo "(no journal)"
exit $status
