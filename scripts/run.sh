#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool with the working directory ./run (created when missing).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build
mkdir -p "${KORVANE_WORKDIR:-$ROOT/run}"
cd "${KORVANE_WORKDIR:-$ROOT/run}"
exec "$BUILD_DIR/bin/korvane" "$@"
