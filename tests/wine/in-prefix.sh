#!/usr/bin/env bash
# Runs a test script in the Wine prefixes of its desktops (tests/wine/test-prefix.sh): WINEPREFIX,
# then WINEPREFIX_1 and on when it was given more than one. As run-wine.sh does for a program, it
# waits for each prefix's server to be free first, and a script that overruns
# OMBRAVEL_WINE_LIMIT seconds is ended here together with every Wine process of its prefixes.
#   in-prefix.sh SCRIPT [args...]
here=$(dirname "$0")
. "$here/../../scripts/wine-env.sh"
. "$here/test-prefix.sh"
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY
if [ -n "${OMBRAVEL_NO_PREFIX:-}" ]; then
  wine_prefixes=()
else
  select_wine_prefixes || exit 125
fi
for prefix in "${wine_prefixes[@]}"; do
  WINEPREFIX=$prefix await_wine_server 60
done

end_prefixes() {
  for prefix in "${wine_prefixes[@]}"; do
    WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null
  done
}
limit=$((${OMBRAVEL_WINE_LIMIT:-0} - SECONDS))
if [ -z "${OMBRAVEL_WINE_LIMIT:-}" ]; then
  exec "$@"
fi
[ "$limit" -gt 0 ] || limit=1
trap 'end_prefixes; exit 130' INT TERM
timeout --kill-after=10 "$limit" "$@"
status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "in-prefix.sh: $1 did not end within $limit s; ending every process of ${wine_prefixes[*]}" >&2
  end_prefixes
fi
exit $status
