#!/usr/bin/env bash
# Times a cold CI run on two cores: a fresh clone of HEAD, no build folder, no compiler cache, `.ci/run` pinned to
# cores 0 and 1 (nproc, and so the build's and the tests' jobs, is 2). Prints the time against the goal of 25
# minutes and the load average before and after, since other work on the machine lengthens the figure.
#   scripts/ci_time.sh [CORES]     (default 0,1; the clone goes to a temporary folder that is removed afterwards)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORES=${1:-0,1}
GOAL_MIN=25
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

git clone -q "$ROOT" "$WORK/korvane"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)  cores: $CORES  commit: $(git -C "$ROOT" rev-parse --short HEAD)"
start=$(date +%s)
rc=0
(cd "$WORK/korvane" && CI=true CCACHE_DISABLE=1 taskset -c "$CORES" bash .ci/run </dev/null >"$WORK/ci.log" 2>&1) ||
  rc=$?
end=$(date +%s)
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
tail -n 5 "$WORK/ci.log"
python3 "$ROOT/scripts/build_steps.py" "$WORK/korvane/build" || true
# The step log outlives the clone, for a closer look or as the baseline of the next run.
KEPT=${TMPDIR:-/tmp}/korvane-ci-time.ninja_log
cp "$WORK/korvane/build/.ninja_log" "$KEPT" 2>/dev/null && echo "step log kept in $KEPT"
secs=$((end - start))
awk -v s="$secs" -v g="$GOAL_MIN" 'BEGIN { printf "cold 2-core CI: %.1f min / goal %d min (ratio %.2f)\n", s / 60, g, s / 60 / g }'
[ "$rc" -eq 0 ] || echo ".ci/run failed (exit $rc)"
exit "$rc"
