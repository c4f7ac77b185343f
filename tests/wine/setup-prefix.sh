#!/usr/bin/env bash
# Creates a headless Wine prefix (null display driver) at $1, once; later calls find it ready.
set -uo pipefail
prefix=$1
. "$(dirname "$0")/../../scripts/wine-env.sh"
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY
if [ -f "$prefix/.ombravel-ready" ]; then
  exit 0
fi
"$WINESERVER" -k 2>/dev/null
rm -rf "$prefix"
log=$(mktemp)
for attempt in 1 2 3; do
  "$WINELOADER" wineboot -i >>"$log" 2>&1
  if "$WINELOADER" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$log" 2>&1; then
    await_wine_server 120
    if [ -f "$prefix/system.reg" ]; then
      touch "$prefix/.ombravel-ready"
      echo "setup-prefix: headless prefix ready at $prefix (attempt $attempt)"
      rm -f "$log"
      exit 0
    fi
  fi
  echo "setup-prefix: attempt $attempt failed" >&2
  "$WINESERVER" -k 2>/dev/null
  sleep 2
done
cat "$log" >&2
exit 1
