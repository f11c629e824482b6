#!/usr/bin/env bash
# Installs what is missing, checks the tree's structure, builds, and runs every test through CTest (further
# arguments go to ctest).
#   --sanitize   the same in build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer (gcc) and the leak
#                check on; what is suppressed, and why, is in scripts/sanitizer-suppressions/.
# KORVANE_JOBS sets the build's jobs (default: the cores), KORVANE_TEST_JOBS CTest's (default: four a job, two
# when sanitized).
SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
  export KORVANE_BUILD_DIR=${KORVANE_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-asan}
  # gcc: clang 14's AddressSanitizer cannot build every file here.
  export KORVANE_CMAKE_ARGS="-DKORVANE_SANITIZE=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++"
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
python3 "$ROOT/scripts/check_structure.py"
# Formatting (.clang-format at the root): `clang-format -i <file>` mends a finding.
(cd "$ROOT" && find src tests tools bench fuzz \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror)
echo "format: src, tests, tools, bench and fuzz are formatted"
build
if [ "$SANITIZE" = 1 ]; then
  SUPPRESSIONS="$ROOT/scripts/sanitizer-suppressions"
  export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPPRESSIONS/ubsan.supp"
fi
cd "$BUILD_DIR"
# Most test programs wait on a simulated device or a reply window and keep a core busy a fraction of the time (a
# whole run: about 200 s of processor time in 1,500 s of test time), so CTest runs four of them a core; the
# sanitized programs, several times heavier, two.
JOBS=${KORVANE_JOBS:-$(nproc)}
TEST_JOBS=${KORVANE_TEST_JOBS:-$((JOBS * (SANITIZE == 1 ? 2 : 4)))}
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$TEST_JOBS" "$@"
