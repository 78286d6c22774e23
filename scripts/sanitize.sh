#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-asan/, where the fuzz targets are built too) and with ThreadSanitizer
# (in build-tsan/), and runs them. Any sanitizer report fails the run.
#
#   scripts/sanitize.sh [asan|tsan ...]   (both when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VELMORA_JOBS:-$(nproc)}
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan)

bash "$root/scripts/setup.sh"
source "$root/scripts/sanitizer-env.sh"

# A sanitizer report anywhere fails the stage. The sanitizers slow every test
# several times over, so a window or audio test may miss one of its deadlines
# while the whole suite runs at once: a test that failed without a report is
# run once more on its own, and fails the stage if it fails again.
run_tests () {
    local folder=$1
    shift
    local log="$folder/ctest-first-run.log"
    if (cd "$folder" && xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure --parallel "$jobs" "$@") >"$log" 2>&1; then
        grep -E 'tests passed|Total Test time' "$log"
        return 0
    fi
    cat "$log"
    if grep -E -q 'ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|ThreadSanitizer: reported|runtime error:|UndefinedBehaviorSanitizer' "$log"; then
        echo "sanitizer report in $folder: see above" >&2
        return 1
    fi
    echo "Running the failed tests again, one at a time:"
    (cd "$folder" && xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure --rerun-failed)
}

export TARVEL_NO_UPDATE_CHECK=1

for stage in "${stages[@]}"; do
    case "$stage" in
        asan)
            folder="$root/build-asan"
            sanitizer_configure_asan "$folder"
            cmake --build "$folder" --parallel "$jobs"
            run_tests "$folder"
            ;;
        tsan)
            folder="$root/build-tsan"
            sanitizer_configure "$folder" -DVELMORA_SANITIZE=thread
            cmake --build "$folder" --parallel "$jobs" --target velmora_tests Velmora_Standalone
            run_tests "$folder"
            ;;
        *)
            echo "unknown stage: $stage (asan or tsan)" >&2
            exit 2
            ;;
    esac
done
