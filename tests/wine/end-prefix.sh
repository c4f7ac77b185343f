#!/usr/bin/env bash
# Ends what still runs in the Wine prefix at $1 once the tests that use it are done, so that
# nothing a test left behind outlives the test run.
here=$(dirname "$0")
. "$here/../../scripts/wine-env.sh"
export WINEPREFIX=$1
"$WINESERVER" -k 2>/dev/null
timeout 30 "$WINESERVER" -w
exit 0
