#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# in build-asan/) and runs each one on its committed corpus, all at once.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
#
# SECONDS per target (default 60); targets: state preset_text settings process art
# controller update_reply art_image value_entry (all when none is named). New inputs go to build-asan/fuzz-work/TARGET, never
# into the committed corpus; a failing input is kept in build-asan/fuzz-failures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VELMORA_JOBS:-$(nproc)}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(state preset_text settings process art controller update_reply art_image value_entry)

case "$seconds" in
    '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh"
source "$root/scripts/sanitizer-env.sh"

build="$root/build-asan"
sanitizer_configure_asan "$build"
cmake --build "$build" --parallel "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

export TARVEL_NO_UPDATE_CHECK=1
# The settings target writes and flushes a file for every input: in memory
# that is ten times faster than on a disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
failures="$build/fuzz-failures"
mkdir -p "$failures"
pids=()

for target in "${targets[@]}"; do
    corpus="$root/tests/fuzz/corpus/$target"
    work="$build/fuzz-work/$target"
    if [ ! -d "$corpus" ]; then
        echo "no corpus for $target" >&2
        exit 2
    fi
    mkdir -p "$work"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$failures/$target-" \
        "$work" "$corpus" >"$build/fuzz-$target.log" 2>&1 &
    pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
        summary=$(grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|cov: " "$build/fuzz-${targets[$i]}.log" | tail -3 | tr '\n' ' ')
        echo "fuzz_${targets[$i]}: clean. $summary"
    else
        echo "fuzz_${targets[$i]}: FAILED; the log is $build/fuzz-${targets[$i]}.log" >&2
        tail -40 "$build/fuzz-${targets[$i]}.log" >&2
        status=1
    fi
done
exit $status
