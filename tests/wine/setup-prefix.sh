#!/usr/bin/env bash
# Creates a headless Wine prefix (null display driver) at $1, once; later calls find it ready.
set -uo pipefail
prefix=$1
export WINEPREFIX=$prefix WINELOADER=/usr/lib/wine/wine64 WINEDEBUG=-all
unset DISPLAY
if [ -f "$prefix/.ombravel-ready" ]; then
  exit 0
fi
/usr/lib/wine/wineserver -k 2>/dev/null
rm -rf "$prefix"
log=$(mktemp)
for attempt in 1 2 3; do
  /usr/lib/wine/wine64 wineboot -i >>"$log" 2>&1
  if /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$log" 2>&1; then
    /usr/lib/wine/wineserver -w
    if [ -f "$prefix/system.reg" ]; then
      touch "$prefix/.ombravel-ready"
      echo "setup-prefix: headless prefix ready at $prefix (attempt $attempt)"
      rm -f "$log"
      exit 0
    fi
  fi
  echo "setup-prefix: attempt $attempt failed" >&2
  /usr/lib/wine/wineserver -k 2>/dev/null
  sleep 2
done
cat "$log" >&2
exit 1
