# Shared by run.sh, test.sh, fuzz.sh and clang_check.sh: install what is missing, then configure and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${KORVANE_BUILD_DIR:-$ROOT/build}

# The packages of a list (default scripts/packages.txt, what the tool and its tests need).
install_packages() {
  local list=${1:-$ROOT/scripts/packages.txt}
  local missing=()
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$list"
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures the build folder when it has not been, and has moc's scan run anew after the header set changed.
configure() {
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    # A CI run (CI=true) builds once from clean: the unity build makes that faster. A developer's folder keeps it
    # off, since it slows the rebuild after touching one file (KORVANE_UNITY=1 turns it on).
    local unity=OFF
    if [ "${CI:-}" = true ] || [ "${KORVANE_UNITY:-0}" = 1 ]; then unity=ON; fi
    # shellcheck disable=SC2086  # KORVANE_CMAKE_ARGS holds several arguments
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_UNITY_BUILD=$unity \
      ${KORVANE_CMAKE_ARGS:-}
  fi
  # A header set that changed (a merge, a new class) re-runs moc's scan in every target.
  local headers
  # (tools/ or bench/ may not exist yet: find's complaint must not end the script under pipefail)
  headers=$(cd "$ROOT" && { find src tests tools bench -name '*.h' 2>/dev/null || true; } | sort | md5sum)
  if [ "$headers" != "$(cat "$BUILD_DIR/.header-list" 2>/dev/null)" ]; then
    find "$BUILD_DIR" -path '*_autogen/timestamp' -delete
    echo "$headers" > "$BUILD_DIR/.header-list"
  fi
}

build() {
  configure
  cmake --build "$BUILD_DIR" -j "${KORVANE_JOBS:-$(nproc)}"
}
