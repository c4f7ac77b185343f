#!/usr/bin/env bash
# Configures and builds the three trees: native (window-free logic and its unit tests),
# win64 (Ombravel.exe, the stand-in, Windows tests) and win32 (Ombravel.exe only: nothing
# 32-bit runs on these machines, so only the shipped program is built).
# BUILD_ROOT picks the folder (default: build). Pass tree names to build only some of them.
# In CI (CI=true) compiler warnings are errors.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native win64 win32)

for tree in "${trees[@]}"; do
  case $tree in
    native) args=() targets=() ;;
    win64)  args=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake") targets=() ;;
    win32)  args=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-i686.cmake" -DOMBRAVEL_TESTS=OFF)
            targets=(--target Ombravel) ;;
    *) echo "build.sh: unknown tree $tree" >&2; exit 2 ;;
  esac
  cmake -S "$here" -B "$root/$tree" -DOMBRAVEL_WERROR=$werror "${args[@]}" >/dev/null
  cmake --build "$root/$tree" -j"$jobs" "${targets[@]}"
done
