#!/usr/bin/env bash
# A later launch while a first instance runs, exec to exit, side by side with a
# minimal C client (si_client) that connects and writes the same message. The
# two alternate in batches of hyperfine runs, so that a drift of the machine
# weighs on both alike; prints both medians over all batches and their ratio.
#   bench/single_instance.sh [build-dir] [batches] [runs per batch]
set -euo pipefail
build=${1:-build/default}
batches=${2:-10}
runs=${3:-40}
exe="$build/Kestrafel.app/Contents/MacOS/kestrafel-desktop"
client="$build/bench/si_client"
socket=/tmp/io_kestrafel_app_desktop_si.sock
work=$(mktemp -d)

# A first instance on a private display; its process id is written down so that
# exactly that process is ended afterwards.
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  sh -c 'echo $$ >"$1"; exec "$2"' sh "$work/first.pid" "$exe" >/dev/null 2>&1 &
wrapper=$!
stop_first() {
  if [[ -s "$work/first.pid" ]]; then
    kill "$(cat "$work/first.pid")" 2>/dev/null || true
  fi
  wait "$wrapper" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_first EXIT
for _ in $(seq 1 400); do
  "$client" "$socket" 2>/dev/null && break
  sleep 0.05
done
"$client" "$socket" || { echo "the first instance never listened" >&2; exit 1; }

for batch in $(seq 1 "$batches"); do
  warmup=$([[ $batch -eq 1 ]] && echo 20 || echo 3)
  launcher=(-n "later launch" "$exe --second-launch")
  floor=(-n "C client" "$client $socket --second-launch")
  if (( batch % 2 )); then order=("${launcher[@]}" "${floor[@]}"); else order=("${floor[@]}" "${launcher[@]}"); fi
  # hyperfine's own notes (outliers on a busy machine) stay off the screen unless it fails.
  hyperfine -N --warmup "$warmup" --runs "$runs" --export-json "$work/batch-$batch.json" "${order[@]}" \
    >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
done

python3 - "$work" <<'PY'
import glob, json, statistics, sys
times = {}
for path in glob.glob(sys.argv[1] + "/batch-*.json"):
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
a = statistics.median(times["later launch"])
b = statistics.median(times["C client"])
print(f"later launch median:  {a*1000:.2f} ms  ({len(times['later launch'])} runs)")
print(f"C client median:      {b*1000:.2f} ms  ({len(times['C client'])} runs)")
print(f"later launch / C client: {a/b:.2f}  (goal <= 1.25)")
PY
