#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, 1920x1080, with the openbox window
# manager so that focus, stacking and workspaces behave as on a desktop) and a
# private session bus, with HOME and the XDG folders in a fresh temporary folder.
set -euo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrafel-test.XXXXXX")
cleanup() {
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the pipe, so tests
# run in parallel never share a server.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_fd" number || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
display=":$number"

export DISPLAY="$display"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GTK_A11Y=none WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1

if command -v openbox >/dev/null; then
  openbox --sm-disable >"$tmp/wm.log" 2>&1 &
  wm_pid=$!
fi

status=0
dbus-run-session -- "$@" || status=$?
exit $status
