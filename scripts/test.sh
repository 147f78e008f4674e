#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) and runs the whole test
# suite, then the core tests and the fuzz regression cases again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
jobs=$(nproc)

QV_BUILD_DIR=$root/build "$root/scripts/build.sh" -DQV_BUILD_TESTS=ON
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" --timeout 600

# Sanitizers over the core tests.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" --target core_tests fuzz_regression_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -R '^(core_tests|fuzz_regression_tests)\.' --timeout 600
