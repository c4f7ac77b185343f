#!/usr/bin/env bash
# Measures the example Buildbot batch with zero-length jobs and Linux workers on 127.0.0.1
# (scripts/bench_buildbot.py): for 1,000 and 5,000 recordings with 4 and 16 PCs, the time to
# the first build, the master's CPU per recording, a PC's gap between runs, the master's memory
# and the state database's size. Not run by CI: the whole set takes about an hour.
#   bench-buildbot.sh [--example DIR] [--recordings 1000,5000] [--pcs 4,16] [--limit SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in buildbot buildbot-worker; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
exec /usr/bin/python3 "$here/bench_buildbot.py" "$@"
