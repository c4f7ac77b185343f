#!/usr/bin/env bash
# Runs a Windows program under wine64 (the emulator CMake uses for the cross-built tests).
# Every wait for Wine's server is bounded, and a program that overruns OMBRAVEL_WINE_LIMIT
# seconds (ctest's timeout less a margin) is ended here together with every Wine process of
# the prefix, rather than killed by ctest with what it started left behind. The prefix is the
# test's desktop (tests/wine/test-prefix.sh), else WINEPREFIX.
here=$(dirname "$0")
. "$here/../../scripts/wine-env.sh"
. "$here/test-prefix.sh"
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY
select_wine_prefixes || exit 125
# The server of the test before lingers a few seconds after its last process; a program
# started while it shuts down can fail at once. Let it finish first.
await_wine_server 60

# What the wait took comes off the program's time.
limit=$((${OMBRAVEL_WINE_LIMIT:-0} - SECONDS))
if [ -z "${OMBRAVEL_WINE_LIMIT:-}" ]; then
  exec "$WINELOADER" "$@"
fi
[ "$limit" -gt 0 ] || limit=1
trap '"$WINESERVER" -k 2>/dev/null; exit 130' INT TERM
timeout --kill-after=10 "$limit" "$WINELOADER" "$@"
status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "run-wine.sh: $1 did not end within $limit s; ending every process of $WINEPREFIX" >&2
  "$WINESERVER" -k 2>/dev/null
fi
exit $status
