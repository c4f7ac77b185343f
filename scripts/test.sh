#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, then the Windows tests and the
# end-to-end runs of Ombravel.exe under wine64 (those that own a desktop three at a time, each
# in a Wine prefix of its own; see cmake/WineTests.cmake), and beside them, since the Wine tests
# mostly wait, each fuzz target for 20 s. The last line says whether everything passed, and
# what failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}

# What failed so far; the verdict is the last line, however the script ends.
failed=()
verdict() {
  if [ ${#failed[@]} -eq 0 ]; then
    echo "test.sh: everything passed (native tests, Windows and end-to-end tests, fuzz targets)"
  else
    local IFS=';'
    echo "test.sh: FAILED:${failed[*]/#/ }"
  fi
}
# The names of the tests ctest ran last in tree that failed, or "ctest did not run" when it left
# no list.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  if [ -f "$list" ]; then
    cut -d: -f2- "$list" | paste -sd, - | sed 's/,/, /g'
  else
    echo "(ctest did not run)"
  fi
}
step() {
  local name=$1
  shift
  "$@" || { failed+=("$name"); verdict; exit 1; }
}

step "installing the packages" "$here/scripts/install-deps.sh"
step "the build" env BUILD_ROOT="$root" "$here/scripts/build.sh" native win64 win32
step "the build of the fuzz targets" env BUILD_ROOT="$root" "$here/scripts/fuzz.sh" build

rm -f "$root/native/Testing/Temporary/LastTestsFailed.log" "$root/win64/Testing/Temporary/LastTestsFailed.log"
ctest --test-dir "$root/native" --output-on-failure -j"$(nproc)" ||
  failed+=("native tests $(failed_tests "$root/native")")
# A finding of a fuzz target fails the run; its output is shown after the Wine tests'. It runs at
# the lowest priority: the typing tests wait on the programs they start, the fuzz targets on nothing.
fuzz_log=$root/fuzz-run.log
nice -n 19 env BUILD_ROOT=$root "$here/scripts/fuzz.sh" 20 >"$fuzz_log" 2>&1 &
fuzz=$!
# Three desktops, the Buildbot test's own two and the tests that need none: more jobs than cores,
# as they mostly wait.
ctest --test-dir "$root/win64" --output-on-failure -j5 ||
  failed+=("Windows tests $(failed_tests "$root/win64")")
fuzz_status=0
wait $fuzz || fuzz_status=$?
cat "$fuzz_log"
if [ $fuzz_status -ne 0 ]; then
  findings=$(sed -n 's/^fuzz.sh: findings in \(.*\) (inputs in.*/\1/p' "$fuzz_log")
  failed+=("fuzz ${findings:-(see $fuzz_log)}")
fi
verdict
[ ${#failed[@]} -eq 0 ]
