#!/usr/bin/env bash
# A later launch while a first instance runs, exec to exit, side by side with a
# minimal C client that connects and writes the same message. Prints both
# medians and their ratio.
#   bench/single_instance.sh [build-dir]
set -euo pipefail
build=${1:-build/default}
exe="$build/Kestrafel.app/Contents/MacOS/kestrafel-desktop"
client="$build/bench/si_client"
socket=/tmp/io_kestrafel_app_desktop_si.sock

# A first instance on a private display.
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$exe" >/dev/null 2>&1 &
first=$!
trap 'kill $first 2>/dev/null || true; pkill -f "$exe" 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  "$client" "$socket" 2>/dev/null && break
  sleep 0.05
done

hyperfine -N --warmup 20 --runs 300 --export-json /tmp/si-bench.json \
  -n "second launch" "$exe --second-launch" \
  -n "C client" "$client $socket --second-launch" >/dev/null
python3 - <<'PY'
import json
r = {x["command"]: x for x in json.load(open("/tmp/si-bench.json"))["results"]}
a, b = r["second launch"]["median"], r["C client"]["median"]
print(f"second launch median: {a*1000:.2f} ms")
print(f"C client median:      {b*1000:.2f} ms")
print(f"ratio:                {a/b:.2f} (goal <= 2)")
PY
