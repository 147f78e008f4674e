#!/usr/bin/env bash
# Fuzzes the file readers with libFuzzer: scripts/fuzz.sh [reader|"reader ..."|all] [seconds]
#
# Builds the harnesses of fuzz/ with clang (address, undefined and fuzzer sanitizers) into
# build-fuzz/, seeds each reader's corpus with the program's own writers' output, the sample
# files of ../shared/samples that suit it, its stored regression cases and the damaged inputs of
# ../shared/damaged-inputs, and runs it for the given seconds (default 60). "all" (the default)
# runs every reader, QV_FUZZ_PARALLEL of them at a time (default 1). QV_FUZZ_FLAGS adds libFuzzer
# flags, e.g. "-fork=1 -ignore_crashes=1" to go on after a fault until the time is up.
# QV_FUZZ_CORES="8 9 10 11" pins each run to a core of its own from the list (give at least as
# many as QV_FUZZ_PARALLEL).
#
# The preference-record harness can be held to one record: "prefrecord@2206" fuzzes record 2206
# alone (QV_FUZZ_RECORD), with a corpus, log and artefacts of its own, so that several records
# run side by side.
#
# Every run takes fuzz/numbers.dict, large and boundary numbers as ASCII and UTF-16 text, so that
# the text readers meet numbers at the edges of their types.
#
# A crash leaves its input in build-fuzz/artifacts/<reader>/; minimise it with
#   build-fuzz/fuzz/fuzz_<reader> -minimize_crash=1 -runs=10000 <file>
# mend the reader and store the case under fuzz/regressions/<reader>/ (".bad" when the reader
# must refuse it), where the regression tests feed it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reader=${1:-all}
seconds=${2:-60}
parallel=${QV_FUZZ_PARALLEL:-1}
build=${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}
samples=${QV_SAMPLES:-$root/../shared/samples}
damaged=${QV_DAMAGED:-$root/../shared/damaged-inputs}

"$root/scripts/install-deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# The Qt libraries use a precompiled header: ccache caches them only with this sloppiness.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}

readers=$(tr '\n' ' ' <"$root/fuzz/readers.txt")
# One reader, several in quotes ("tiff pcx"), or all of them.
[ "$reader" = all ] && wanted=$readers || wanted=$reader
for r in $wanted; do
  if ! [[ " $readers " == *" ${r%@*} "* ]]; then
    echo "unknown reader \"$r\"; one of: $readers" >&2
    exit 2
  fi
done

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF >/dev/null
targets=qv_fuzz_seeds
for r in $wanted; do targets="$targets fuzz_${r%@*}"; done
cmake --build "$build" --target $targets

export QT_QPA_PLATFORM=offscreen TZ=UTC
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks inside the libraries the readers call (fuzz/lsan.supp says which and why).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}

# The corpus: writers' seeds, fitting samples (at most 1 MiB each), stored cases, damaged inputs.
# A run's name: the reader, and "-<record>" when it is held to one record.
runName() { [[ $1 == *@* ]] && echo "${1%@*}-${1#*@}" || echo "$1"; }

seed() {
  local r=${1%@*} corpus=$build/corpus/$(runName "$1")
  mkdir -p "$corpus"
  "$build/fuzz/qv_fuzz_seeds" "$r" "$corpus" "$samples" >/dev/null
  if [ -d "$root/fuzz/regressions/$r" ]; then
    cp -f "$root/fuzz/regressions/$r"/* "$corpus"/ 2>/dev/null || true
  fi
  for f in "$damaged/$r"-*; do
    [ -f "$f" ] && cp -f "$f" "$corpus/damaged-$(basename "$f")"
  done
  return 0
}

run() {
  local r pin=() held=
  r=$(runName "$1")
  [[ $1 == *@* ]] && held=${1#*@}
  [ -n "${2:-}" ] && pin=(taskset -c "$2")
  local log=$build/logs/$r.log
  mkdir -p "$build/logs" "$build/artifacts/$r" "$build/tmp/$r"
  seed "$1"
  # Readers make temporary folders of their own (layouts do); each run keeps them apart.
  # The TIFF readers allow frames of up to 2,560 times the file's bytes (the most an LZW strip
  # decodes into): inputs of at most 400 KiB keep that within the 1 GiB malloc limit (longer
  # seeds are cut to it).
  TMPDIR=$build/tmp/$r QV_FUZZ_RECORD=$held "${pin[@]}" nice -n 19 "$build/fuzz/fuzz_${1%@*}" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=409600 \
    -dict="$root/fuzz/numbers.dict" \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$build/artifacts/$r/" ${QV_FUZZ_FLAGS:-} \
    "$build/corpus/$r" >"$log" 2>&1
  local st=$?
  rm -rf "${build:?}/tmp/$r"
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # Fork mode (QV_FUZZ_FLAGS="-fork=1 -ignore_crashes=1") reports only its progress lines.
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  printf '%-14s %6ss %12s execs  status %s\n' "$r" "$seconds" "${execs:-?}" "$st"
  return 0
}

set +e
read -r -a cores <<<"${QV_FUZZ_CORES:-}"
# The run on each core of QV_FUZZ_CORES (its process id), so that no two share one.
declare -A onCore=()
freeCore() {
  local c
  for c in "${cores[@]}"; do
    if [ -z "${onCore[$c]:-}" ] || ! kill -0 "${onCore[$c]}" 2>/dev/null; then
      echo "$c"
      return
    fi
  done
}
running=0
for r in $wanted; do
  core=
  [ ${#cores[@]} -gt 0 ] && core=$(freeCore)
  run "$r" "$core" &
  [ -n "$core" ] && onCore[$core]=$!
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
# Slow inputs are kept too ("slow-unit-*") but are no fault.
crashes=$(find "$build/artifacts" -type f ! -name 'slow-unit-*' 2>/dev/null | wc -l)
echo "Logs in $build/logs; $crashes fault input(s) in $build/artifacts."
[ "$crashes" -eq 0 ]
