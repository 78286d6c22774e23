#!/usr/bin/env bash
# Builds the standalone app and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-"$root/build"}

bash "$root/scripts/build.sh" --target Velmora_Standalone
app="$build/Velmora_artefacts/Release/Standalone/Velmora"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    echo "No display: starting under Xvfb."
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$app" "$@"
fi
exec "$app" "$@"
