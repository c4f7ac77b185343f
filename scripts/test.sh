#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, then the Windows tests and the
# end-to-end runs of Ombravel.exe under wine64 (those that own a desktop three at a time, each
# in a Wine prefix of its own; see cmake/WineTests.cmake), and beside them, since the Wine tests
# mostly wait, each fuzz target for 20 s.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
"$here/scripts/install-deps.sh"
BUILD_ROOT=$root "$here/scripts/build.sh" native win64 win32
BUILD_ROOT=$root "$here/scripts/fuzz.sh" build

status=0
ctest --test-dir "$root/native" --output-on-failure -j"$(nproc)" || status=1
# A finding of a fuzz target fails the run; its output is shown after the Wine tests'. It runs at
# the lowest priority: the typing tests wait on the programs they start, the fuzz targets on nothing.
fuzz_log=$root/fuzz-run.log
nice -n 19 env BUILD_ROOT=$root "$here/scripts/fuzz.sh" 20 >"$fuzz_log" 2>&1 &
fuzz=$!
# Three desktops, the Buildbot test's own two and the tests that need none: more jobs than cores,
# as they mostly wait.
ctest --test-dir "$root/win64" --output-on-failure -j5 || status=1
wait $fuzz || status=1
cat "$fuzz_log"
exit $status
