#!/usr/bin/env bash
# Installs what is missing, builds the program, the benchmarks and the tests that need a display
# and runs those tests, then builds every test that needs no display under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them there. Each test is compiled and run once: compiling
# the display-free tests in both builds took as long as the rest of the Release build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths inside the checkout are hashed relative to it, so a clone in another folder (CI) reuses
# the cache; the build folder is left out of the hash for the same reason.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Test files and the Qt libraries are compiled with precompiled headers, which ccache caches
# only when told that the headers' macros and __TIME__ need not be checked again.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
jobs=$(nproc)
# Each test folder compiles as one batch (a third less compiler time than batches of eight), and
# each library too (CMakeLists.txt): at most one batch of either kind for every 3 GB of memory at
# a time, the largest taking 2.3 GB under the sanitizers. One limit for both kinds: with a limit
# for each (one test batch at a time on 7 GB), the sanitizer build's remaining test batches
# compiled one after another on one of two cores once the libraries were done.
mem_gb=$(awk '/^MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
test_batches=(-DQV_TEST_BATCH_SIZE=0 -DQV_COMPILE_JOBS=$(( mem_gb / 3 > 1 ? mem_gb / 3 : 1 )))
# ctest's slots: a test that keeps a core busy takes two, a journey (mostly waiting) one, so this
# runs two such tests more than cores at a time, or twice as many journeys (QV_TEST_SLOTS in
# cmake/Qorvane.cmake). Waiting on the display server, Python or their own children, tests left
# a two-core machine a fifth idle at one per core (751 s for the sanitizer run against 646 s at
# two more), and the Release tests a quarter (87 s for 125 processor seconds).
test_slots=$(( 2 * (jobs + 2) ))

# What ran, passed and took how long in each phase, printed at the end whatever the outcome, so a
# failed or slow run is read at a glance.
summary=()
phase_start=$SECONDS
run_start=$SECONDS
passed_total=0
failed_total=0
# Processor seconds of the finished commands so far (user and system, of every process waited
# for): a phase's share tells how long it takes on fewer cores.
cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '{print int(($16 + $17) / tick)}' "/proc/$$/stat"
}
phase_cpu=$(cpu_seconds)
phase_done() {
  local cpu
  cpu=$(cpu_seconds)
  summary+=("$(printf '%-62s %5d s %7d CPU s' "$1" $((SECONDS - phase_start)) $((cpu - phase_cpu)))")
  phase_start=$SECONDS
  phase_cpu=$cpu
}
print_summary() {
  local rc=$?
  [ "${#summary[@]}" -gt 0 ] || return 0
  echo
  echo "== the test command =="
  printf '%s\n' "${summary[@]}"
  [ "$rc" -eq 0 ] || [ "$phase_start" -eq "$SECONDS" ] ||
    printf '%-62s %5d s, stopped there\n' "(the phase after these)" $((SECONDS - phase_start))
  printf '%-62s %5d s, exit status %d\n' "whole run" $((SECONDS - run_start)) "$rc"
  echo "total: $passed_total passed, $failed_total failed"
}
trap print_summary EXIT
# Runs ctest with the given arguments and adds what it ran to the summary: journeys (the tests
# named journey.*) apart from the rest. Its status is ctest's.
run_ctest() {
  local name=$1 junit
  shift
  junit=$(mktemp)
  local rc=0
  ctest --output-junit "$junit" "$@" || rc=$?
  local counts
  counts=$(python3 "$root/scripts/ctest-counts.py" "$junit") || counts="0 0 0 0"
  rm -f "$junit"
  local tp tf jp jf
  read -r tp tf jp jf <<<"$counts"
  passed_total=$((passed_total + tp + jp))
  failed_total=$((failed_total + tf + jf))
  local what="$tp of $((tp + tf)) tests passed"
  [ $((jp + jf)) -eq 0 ] || what+=", $jp of $((jp + jf)) journeys"
  phase_done "$name ($what)"
  return $rc
}

# Every include names its header's path from the root and stays within its target's links;
# checked on the configured tree before anything is compiled.
python3 "$root/scripts/check-layers.py" "$root/build"
phase_done "install and layer check"

# Each file by itself, as a plain build and scripts/fuzz.sh's clang build compile it: a file that
# uses what only another file of its batch includes builds in the batches below and nowhere else.
# Every source file and every header, compiled alone by clang 14's front end in a configuration
# of their own (file by file, the fuzz harnesses and tests included). The whole check costs about
# 2,500 CPU seconds from nothing, a third of a cold run, so here it covers what differs from the
# commit recorded in scripts/compile-alone-base (a tree that passed it whole) and every file that
# includes any of that; it fails before the long builds do. Each check that passes is remembered
# by its flags and the contents of every file it read (~/.cache/qorvane/compile-alone), so on a
# machine that ran it before only what really changed is checked again, however far behind the
# recorded commit is. Whoever lands a change runs it whole and records the commit:
#   scripts/check-compile-alone.py build-alone --errors-only --record scripts/compile-alone-base
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build-alone" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_UNITY_BUILD=OFF -DQV_BUILD_TESTS=ON -DQV_FUZZ=ON >/dev/null
python3 "$root/scripts/check-compile-alone.py" "$root/build-alone" --errors-only \
  --since-file "$root/scripts/compile-alone-base"
phase_done "compile-alone check"

# Every fuzz harness as scripts/fuzz.sh builds it (clang 14 with the fuzzer), compiled and linked
# but not run: what clang cannot generate code for (a vector region whose target only GCC's
# pragma gave), or a harness that no longer links, fails here and not only at the next fuzz run,
# since the check above only parses. Batched, at -O0 without debug information and without the
# sanitizers' instrumentation or the fuzzer's coverage, none of which compiling and linking need
# pay for.
# Every fuzzer executable links the same harness library with a main that differs only in the
# harness's name (checked against the library's table by fuzz_regression_tests), and the seed
# writer links every harness through that table: the seed writer and one fuzzer link all there is
# to link, where the sixty-odd fuzzers took half of this step.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build-fuzz-check" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DQV_UNITY_BUILD=ON -DQV_FUZZ=ON -DQV_FUZZ_SANITIZE=OFF \
  -DQV_FUZZ_COVERAGE=OFF -DQV_BUILD_TESTS=OFF "${test_batches[@]}" >/dev/null
cmake --build "$root/build-fuzz-check" --target qv_fuzz_seeds "fuzz_$(head -n 1 "$root/fuzz/readers.txt")"
phase_done "fuzz harness build"

# Each test executable runs in a few shares of its tests (QV_TEST_SHARDS), not once per test:
# starting a process of a large test executable cost more than most of its tests, a third of the
# sanitizer run. ctest -N on a developer's build (without the option) lists the tests one by one.
# Warnings are errors here; a developer's own build only shows them. Both builds compile each
# library's files in batches: from nothing, most of the time goes to the headers they share.
QV_BUILD_DIR=$root/build "$root/scripts/build.sh" -DQV_BUILD_TESTS=ON -DQV_WERROR=ON -DQV_UNITY_BUILD=ON \
  -DQV_HEADLESS_TESTS=OFF -DQV_JOURNEYS=OFF -DQV_TEST_SHARDS=ON "${test_batches[@]}"
phase_done "Release build"

run_ctest "Release tests" --test-dir "$root/build" --output-on-failure -j "$test_slots" --timeout 600

# Sanitizers over every test that needs no display (the models, file formats and analyses):
# qv_test labels them "headless" and the target headless_tests builds just those, warnings as
# errors here too since this is the only build of their files.
# Line tables (-g1) are all the sanitizers' stack traces need, and compile a fifth faster than
# full debug information on a cold cache.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
  -DQV_BUILD_TESTS=ON -DQV_WERROR=ON -DQV_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_TEST_SHARDS=ON \
  "${test_batches[@]}" >/dev/null
# The fuzz regression cases are among them. The journeys (the program started, used through its
# menus and windows, and quit, each in its own process) run here too, so that every road a user
# takes is checked for memory faults, undefined behaviour and leaks at exit.
cmake --build "$root/build-asan" --target headless_tests journeys
phase_done "sanitizer build"
# A failed allocation answers -108 in the program; the sanitizer's allocator returns null as the
# plain one does, instead of aborting, so those paths are tested too.
# The sanitizer does not follow the C library's dynamic thread-local blocks itself: the leak check
# reaches them through their table, as it reaches any other allocation. Followed, a block that
# happens to start 16 bytes into a page is taken for an old C library's layout, and the range
# read from before it is garbage: the check at exit then crashed reading it ("Tracer caught
# signal 11") about once in a hundred journeys.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp \
  run_ctest "sanitizer tests" --test-dir "$root/build-asan" --output-on-failure -j "$test_slots" -L 'headless|journey' --timeout 600
