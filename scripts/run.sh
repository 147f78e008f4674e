#!/usr/bin/env bash
# Installs what is missing, builds and starts Qorvane; files given here are opened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The program has a build folder of its own: the test command builds build/ with other settings
# (tests, warnings as errors), and one folder shared by both would be rebuilt whole at every switch.
export QV_BUILD_DIR=${QV_BUILD_DIR:-$root/build-app}
"$root/scripts/build.sh" -DQV_BUILD_TESTS=OFF -DQV_UNITY_BUILD=ON
# The file manager's "Open with" and double-clicks reach the program through its desktop entry.
"$root/scripts/install-desktop-entry.sh" "$QV_BUILD_DIR/app/main/qorvane" || echo "The desktop entry could not be installed."
exec "$QV_BUILD_DIR/app/main/qorvane" "$@"
