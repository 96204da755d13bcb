#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (--sanitize: under ASan and UBSan;
# --tsan: the platform, net and app tests under ThreadSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$@"
dir=build
[[ " $* " == *" --sanitize "* ]] && dir=build-sanitize
[[ " $* " == *" --tsan "* ]] && dir=build-tsan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/support/tsan.supp}
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 300
