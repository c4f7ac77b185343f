#!/usr/bin/env bash
# Runs a Windows program under wine64 (the emulator CMake uses for the cross-built tests).
export WINELOADER=/usr/lib/wine/wine64
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY
if [ -z "${WINEPREFIX:-}" ]; then
  echo "run-wine.sh: WINEPREFIX is not set" >&2
  exit 125
fi
exec /usr/lib/wine/wine64 "$@"
