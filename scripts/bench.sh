#!/usr/bin/env bash
# Measures Ombravel: installs what is needed, builds the 64-bit and 32-bit programs, runs the
# benchmark (bench/ombravel_bench.cpp) on the 64-bit one under wine64 in a headless Wine prefix
# of its own, and prints the figures with the .exe sizes of both builds. Slow figures are
# reported, not judged; the status is non-zero only when a figure could not be taken.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
. "$here/scripts/wine-env.sh"
"$here/scripts/install-deps.sh"
BUILD_ROOT=$root "$here/scripts/build.sh" win64 win32
cmake --build "$root/win64" -j"$(nproc)" --target ombravel_bench bare_window

prefix=$root/bench-prefix
"$here/tests/wine/setup-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY

echo "== machine: $(nproc) cores, $("$WINELOADER" --version 2>/dev/null || echo 'wine ?')"
set +e
(cd "$root/win64/bin" && "$WINELOADER" ./ombravel_bench.exe)
status=$?
set -e
await_wine_server 60 || true

echo "== .exe sizes in bytes (the build type the trees were configured with)"
for tree in win64 win32; do
  for exe in Ombravel.exe mpeg2repair.exe; do
    [ -f "$root/$tree/bin/$exe" ] || continue  # the 32-bit tree builds Ombravel.exe only
    printf '%-6s %-16s %9d\n' "$tree" "$exe" "$(stat -c %s "$root/$tree/bin/$exe")"
  done
done
exit $status
