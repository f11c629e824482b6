#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ into build-fuzz/ (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer), runs each on its seed corpus for SECONDS (default 60) or 10 million inputs,
# whichever ends first, at most KORVANE_FUZZ_JOBS (default 3) at once, and reports the inputs each ran and every
# crash with its reproducer. Exits 1 after a crash.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: fuzz_<name>; default all)
# A reproducer runs again with: build-fuzz/bin/fuzz_<name> <file>. The corpus each run grows is kept in
# build-fuzz/fuzz-corpus/<name>/, so a later run goes on from it. Give libFuzzer absolute paths: each program
# works in a temporary folder of its own.
SECONDS_EACH=${1:-60}
shift || true
export KORVANE_BUILD_DIR=${KORVANE_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-fuzz}
export KORVANE_CMAKE_ARGS="-DKORVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
install_packages "$ROOT/scripts/packages-fuzz.txt"
build

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for bin in "$BUILD_DIR"/bin/fuzz_*; do TARGETS+=("$(basename "$bin")"); done
fi
LOGS="$BUILD_DIR/fuzz-logs"
mkdir -p "$LOGS"

run_target() {
  local target=$1 name=${1#fuzz_}
  local corpus="$BUILD_DIR/fuzz-corpus/$name" artifacts="$BUILD_DIR/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  # Standard output closed: the tool's console lines would fill the log. A crash's report goes to the log, its
  # input to artifacts/.
  # Qt's regular expressions compile each pattern for the JIT at first use; interpreted they match the same
  # texts, and compiling the many small patterns cost most of the time of some programs.
  QT_DISABLE_REGEXP_JIT=1 "$BUILD_DIR/bin/$target" -max_total_time="$SECONDS_EACH" -runs=10000000 \
    -print_final_stats=1 -print_funcs=0 -close_fd_mask=1 -timeout=30 \
    -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "$corpus" "$ROOT/fuzz/corpus/$name" >"$LOGS/$name.log" 2>&1 ||
    true
}
# A small quarantine, no fill of new blocks and short allocation traces make the runs five to eight times faster;
# a use after free is still caught while the block waits in the quarantine, every other finding as before.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=5}
# The programs' working folders (each writes files for every input) in memory where there is such a folder.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
export -f run_target
export BUILD_DIR ROOT SECONDS_EACH LOGS
printf '%s\n' "${TARGETS[@]}" | xargs -P "${KORVANE_FUZZ_JOBS:-3}" -I{} bash -c 'run_target {}'

failed=0
printf '%-20s %12s %8s  %s\n' target runs seconds result
for target in "${TARGETS[@]}"; do
  name=${target#fuzz_}
  log="$LOGS/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  # libFuzzer also writes "slow-unit-*" files for its slowest input: a note, not a finding (a bound a program
  # checks itself fails as a crash).
  crash=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | grep -v '/slow-unit-' | tail -1 || true)
  slow=$(sed -n 's/^Slowest unit: \([0-9]*\) s.*/\1/p' "$log" | tail -1)
  if [ -n "$crash" ] || [ -z "$runs" ]; then
    failed=1
    printf '%-20s %12s %8s  %s\n' "$name" "${runs:--}" "${secs:--}" "CRASH ${crash:-(no final stats: see $log)}"
  else
    printf '%-20s %12s %8s  %s\n' "$name" "$runs" "${secs:-$SECONDS_EACH}" "ok${slow:+ (slowest input ${slow} s)}"
  fi
done
exit $failed
