#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own tree, build/fuzz, and runs each for the given number
# of seconds (default 60), one after the other. Exits non-zero when any target finds an input
# that breaks a property; the input is kept in build/fuzz/runs/<target>/artifacts/.
# Usage: scripts/fuzz.sh [seconds] [target...]   (targets: cmdline playkeys masks roundtrip)
#        scripts/fuzz.sh build                   (builds the targets, runs none)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$here/build}
seconds=${1:-60}
[ $# -gt 0 ] && shift
build_only=false
[ "$seconds" = build ] && build_only=true && seconds=0
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cmdline playkeys masks roundtrip)
case $seconds in ''|*[!0-9]*) echo "fuzz.sh: seconds must be a whole number" >&2; exit 2 ;; esac

"$here/scripts/install-deps.sh"
tree=$root/fuzz
CC=clang CXX=clang++ cmake -S "$here" -B "$tree" -DOMBRAVEL_FUZZ=ON -DOMBRAVEL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tree" -j"$(nproc)"
$build_only && exit 0

failed=()
for target in "${targets[@]}"; do
  fuzzer=$tree/bin/fuzz_$target
  [ -x "$fuzzer" ] || { echo "fuzz.sh: no target $target" >&2; exit 2; }
  # The corpus grows under build/; the checked-in seeds are only read.
  run=$tree/runs/$target
  mkdir -p "$run/corpus" "$run/artifacts"
  echo "== fuzz_$target for ${seconds} s"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=1024 -timeout=25 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
      "$run/corpus" "$here/fuzz/corpus/$target" >"$run/log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$run/log"
    echo "fuzz.sh: fuzz_$target found a failing input: $(ls -t "$run/artifacts" | head -n 1)" >&2
  else
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec' \
      "$run/log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]} (inputs in $tree/runs/<target>/artifacts)" >&2
  exit 1
fi
echo "fuzz.sh: ${targets[*]} ran ${seconds} s each with no finding"
