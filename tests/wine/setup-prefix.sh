#!/usr/bin/env bash
# Creates a headless Wine prefix (null display driver) at $1, once; later calls find it ready.
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINELOADER=/usr/lib/wine/wine64 WINEDEBUG=-all
unset DISPLAY
if [ -f "$prefix/.ombravel-ready" ]; then
  exit 0
fi
rm -rf "$prefix"
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
/usr/lib/wine/wineserver -w
test -f "$prefix/system.reg" || { echo "setup-prefix: wineboot made no prefix at $prefix" >&2; exit 1; }
touch "$prefix/.ombravel-ready"
echo "setup-prefix: headless prefix ready at $prefix"
