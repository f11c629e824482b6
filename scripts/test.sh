#!/usr/bin/env bash
# Installs what is missing, checks the tree's structure, builds, and runs every test through CTest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
python3 "$ROOT/scripts/check_structure.py"
build
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${KORVANE_JOBS:-$(nproc)}" "$@"
