#!/usr/bin/env bash
# Installs what is missing, builds and starts Qorvane; files given here are opened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DQV_BUILD_TESTS=OFF -DQV_UNITY_BUILD=ON
QV_BUILD_DIR=${QV_BUILD_DIR:-$root/build}
exec "$QV_BUILD_DIR/app/main/qorvane" "$@"
