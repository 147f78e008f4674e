#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) once, with AddressSanitizer,
# UndefinedBehaviorSanitizer and warnings as errors, and runs the whole test suite under them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths inside the checkout are hashed relative to it, so a clone in another folder (CI) reuses
# the cache; the build folder is left out of the hash for the same reason.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
jobs=$(nproc)
build=${QV_TEST_BUILD_DIR:-$root/build-test}

# One build serves the whole suite. -O1 keeps the sanitized suite quick; line tables (-g1) are all
# the sanitizers' stack traces need. A build from nothing spends most of its time on the headers
# every file shares, so the files of each target are compiled in batches.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DQV_SANITIZE=ON -DQV_WERROR=ON -DQV_UNITY_BUILD=ON -DQV_BUILD_TESTS=ON >/dev/null
cmake --build "$build"

# A failed allocation answers -108 in the program; the sanitizer's allocator returns null as the
# plain one does, instead of aborting, so those paths are tested too.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
