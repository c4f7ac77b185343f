#!/usr/bin/env bash
# Runs the example Buildbot batch for real (tests/examples/buildbot_test.py) with the Wine loader
# and server that scripts/wine-env.sh names.
#   buildbot-test.sh BIN_DIR PREFIXES_DIR [buildbot_test.py options]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-env.sh"
for tool in buildbot buildbot-worker chromium; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
bin=${1:?usage: buildbot-test.sh BIN_DIR PREFIXES_DIR [options]}
prefixes=${2:?usage: buildbot-test.sh BIN_DIR PREFIXES_DIR [options]}
shift 2
exec /usr/bin/python3 "$here/buildbot_test.py" --bin "$bin" --prefixes "$prefixes" \
  --wine-loader "$WINELOADER" --wineserver "$WINESERVER" "$@"
