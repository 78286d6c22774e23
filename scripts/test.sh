#!/usr/bin/env bash
# Builds everything and runs every test, GUI tests included, under a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-"$root/build"}
jobs=${VELMORA_JOBS:-$(nproc)}

bash "$root/scripts/build.sh"

export TARVEL_NO_UPDATE_CHECK=1
cd "$build"
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure --parallel "$jobs" "$@"
