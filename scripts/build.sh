#!/usr/bin/env bash
# Configures and builds into build/ (Release). Extra arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths inside the checkout are hashed relative to it, so a clone in another folder (CI) reuses
# the cache; the build folder is left out of the hash for the same reason.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Test files and the Qt libraries are compiled with precompiled headers, which ccache caches
# only when told that the headers' macros and __TIME__ need not be checked again.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
build=${QV_BUILD_DIR:-$root/build}
# Warnings stay warnings unless the arguments say otherwise (the setting is remembered per build
# folder, so it is given every time).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=OFF "$@" >/dev/null
cmake --build "$build"
