# Sanitizer settings shared by scripts/sanitize.sh and scripts/fuzz.sh: stop
# at the first report, with a stack, and read the suppressions kept beside
# this file. sanitizer_configure FOLDER [CMAKE ARGS] configures a clang build;
# sanitizer_configure_asan FOLDER the one the fuzz targets live in.
sanitizer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$sanitizer_root/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizer_root/tests/sanitizers/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

sanitizer_configure () {
    local folder=$1
    shift
    cmake -S "$sanitizer_root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DVELMORA_BUILD_BENCH=OFF "$@" >/dev/null
}

sanitizer_configure_asan () {
    sanitizer_configure "$1" -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON
}
