#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, then the Windows tests and the
# end-to-end runs of Ombravel.exe under wine64 (one at a time where they own the desktop).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
"$here/scripts/install-deps.sh"
BUILD_ROOT=$root "$here/scripts/build.sh" native win64 win32

status=0
ctest --test-dir "$root/native" --output-on-failure -j"$(nproc)" || status=1
ctest --test-dir "$root/win64" --output-on-failure -j"$(nproc)" || status=1
# Then every fuzz target for 20 s: a finding fails the run.
BUILD_ROOT=$root "$here/scripts/fuzz.sh" 20 || status=1
exit $status
