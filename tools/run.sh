#!/usr/bin/env bash
# Starts the shell on the user's display; with no display, on a private Xvfb.
set -euo pipefail
exe="$1"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe"
fi
echo "No display: running the shell under Xvfb (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$exe"
