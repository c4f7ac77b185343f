#!/usr/bin/env bash
# Takes a picture of Ombravel's window during a real run: Xvfb with Wine's X11 driver (no
# window manager, so no title bar), a run with /SAT against the stand-in mpeg2repair.exe in a
# staging folder, the screen taken with imagemagick's import while Ombravel monitors the
# stand-in, cut to Ombravel's client area and saved as docs/ombravel-window.png. Prints the
# window's place, size and controls as the window reports them under X11.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
. "$here/scripts/wine-env.sh"
"$here/scripts/install-deps.sh"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends xvfb imagemagick
BUILD_ROOT=$root "$here/scripts/build.sh" win64

work=$root/screenshot
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && "$WINESERVER" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
echo "== Xvfb on $DISPLAY"

# A prefix of its own with the X11 driver: unlike the test prefixes it has no null driver.
export WINEPREFIX=$root/x11-prefix WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINELOADER" wineboot -i >"$work/wineboot.log" 2>&1
  await_wine_server 120 || true
fi
"$WINELOADER" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true

flag=$work/shot.done
winflag="Z:${flag//\//\\}"
(cd "$root/win64/bin" && "$WINELOADER" ./ombravel_bench.exe --window "$winflag") \
  >"$work/window.txt" 2>&1 &
bench_pid=$!
for _ in $(seq 600); do
  grep -q '^SHOT-READY' "$work/window.txt" && break
  kill -0 "$bench_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^SHOT-READY' "$work/window.txt"; then
  echo "screenshot: the run never got under way" >&2
  cat "$work/window.txt" >&2
  exit 1
fi
import -window root "$work/screen.png"
touch "$flag"
set +e
wait "$bench_pid"
status=$?
set -e

crop=$(sed -n 's/^crop \([0-9x+]*\).*/\1/p' "$work/window.txt" | tr -d '\r')
convert "$work/screen.png" -crop "$crop" +repage -strip "$here/docs/ombravel-window.png"
echo "== Ombravel's window under X11 (screen $work/screen.png, cut to $crop)"
grep -v '^SHOT-READY\|^crop ' "$work/window.txt" | tr -d '\r'
echo "== saved docs/ombravel-window.png ($(stat -c %s "$here/docs/ombravel-window.png") bytes)"
exit $status
