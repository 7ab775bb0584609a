#!/usr/bin/env bash
# Cold start and process-tree memory of the shell against MiniBrowser, on a
# private display. Uses the end-to-end build (its web origin is the loopback
# fixture that the script serves).
#   bench/windows_vs_minibrowser.sh [build-dir-ignored] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/e2e/Kestrafel.app/Contents/MacOS/kestrafel-desktop
[[ -x "$exe" ]] || { echo "build the e2e preset first: cmake --preset e2e && cmake --build --preset e2e" >&2; exit 1; }
tests/run-under-x.sh bench/windows_startup.py "$exe" "${2:-7}"
