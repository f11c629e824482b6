#!/usr/bin/env bash
# Compiles the core and the fuzz programs with clang 14, syntax only (scripts/clang_check.py), and fails on an
# error: code that gcc accepts and clang 14 refuses (a lambda that captures a structured binding) would otherwise
# first stop the fuzz build. Installs clang 14 (scripts/packages-fuzz.txt), configures the build folder when it has
# not been (as scripts/test.sh would) and runs the core's moc; no gcc compile is needed.
#   scripts/clang_check.sh [--all]     (--all: every file of the build folder, after building it)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
install_packages "$ROOT/scripts/packages-fuzz.txt"
if [ "${1:-}" = "--all" ]; then
  # The UI's, the tests' and the tools' generated files too.
  build
else
  configure
  cmake --build "$BUILD_DIR" -j "${KORVANE_JOBS:-$(nproc)}" --target korvane_core_autogen
fi
python3 "$ROOT/scripts/clang_check.py" "$BUILD_DIR" "$@"
