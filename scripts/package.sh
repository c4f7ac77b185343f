#!/usr/bin/env bash
# Builds the Release programs for 64-bit and 32-bit Windows and writes the download archives
# dist/Ombravel-<release>-win64.zip and dist/Ombravel-<release>-win32.zip (scripts/make-archive.sh).
# The release number comes from app/version.h. BUILD_ROOT picks the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
"$here/scripts/install-deps.sh"

release=$(sed -n 's/^#define OMBRAVEL_RELEASE "\([0-9.]*\)"$/\1/p' "$here/app/version.h")
[ -n "$release" ] || { echo "package: no OMBRAVEL_RELEASE in app/version.h" >&2; exit 1; }

for arch in win64 win32; do
  case $arch in
    win64) toolchain=mingw-w64-x86_64.cmake ;;
    win32) toolchain=mingw-w64-i686.cmake ;;
  esac
  tree=$root/package-$arch
  cmake -S "$here" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DOMBRAVEL_TESTS=OFF >/dev/null
  cmake --build "$tree" --target Ombravel -j2
  bash "$here/scripts/make-archive.sh" "$tree/bin/Ombravel.exe" \
       "$here/dist/Ombravel-$release-$arch.zip"
done
