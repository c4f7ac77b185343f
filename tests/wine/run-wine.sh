#!/usr/bin/env bash
# Runs a Windows program under wine64 (the emulator CMake uses for the cross-built tests).
. "$(dirname "$0")/../../scripts/wine-env.sh"
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY
if [ -z "${WINEPREFIX:-}" ]; then
  echo "run-wine.sh: WINEPREFIX is not set" >&2
  exit 125
fi
# The server of the test before lingers a few seconds after its last process; a program
# started while it shuts down can fail at once. Let it finish first.
"$WINESERVER" -w
exec "$WINELOADER" "$@"
