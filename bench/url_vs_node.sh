#!/usr/bin/env bash
# URLs per second of platform::url::URL::parse beside Node's `new URL()`, over the
# same inputs: the web-platform-tests urltestdata cases that parse, with their
# bases. JavaScript's URL constructor parses its base text each time, so the C++
# figure compared is the one that does the same (BM_ParseUrltestdataWithBaseText).
# Usage: bench/url_vs_node.sh [path to url_bench]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${1:-$root/build/default/bench/url_bench}"
data="$root/tests/data/wpt/urltestdata.json"
command -v node >/dev/null || { echo "node is not installed" >&2; exit 1; }
[ -x "$bench" ] || { echo "no url_bench at $bench (build the url_bench target, or pass its path)" >&2; exit 1; }

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_filter='BM_ParseUrltestdata' --benchmark_min_time=2 --benchmark_format=json >"$json"

node - "$data" "$json" <<'NODE'
const fs = require('fs');
const [dataPath, benchPath] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(dataPath, 'utf8'))
  .filter((c) => typeof c === 'object' && !c.failure)
  .filter((c) => {
    try { c.base === null ? new URL(c.input) : new URL(c.input, c.base); return true; } catch { return false; }
  });
function run() {
  let sink = 0;
  for (const c of cases) {
    const url = c.base === null ? new URL(c.input) : new URL(c.input, c.base);
    sink += url.href.length;
  }
  return sink;
}
for (let i = 0; i < 200; ++i) run();
let rounds = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
while (elapsed < 2e9) {
  run();
  ++rounds;
  elapsed = Number(process.hrtime.bigint() - start);
}
const nodeRate = (rounds * cases.length) / (elapsed / 1e9);
const bench = JSON.parse(fs.readFileSync(benchPath, 'utf8')).benchmarks;
const rate = (name) => bench.find((b) => b.name === name).items_per_second;
const withBase = rate('BM_ParseUrltestdataWithBaseText');
const parsedBase = rate('BM_ParseUrltestdata');
const fmt = (r) => (r / 1e6).toFixed(2) + ' M URLs/s';
console.log(`inputs:                              ${cases.length} (urltestdata, non-failure, with bases)`);
console.log(`node ${process.version} new URL(input, base): ${fmt(nodeRate)}`);
console.log(`kestrafel URL::parse, base text each time: ${fmt(withBase)}`);
console.log(`kestrafel URL::parse, base parsed once:    ${fmt(parsedBase)}`);
console.log(`ratio (kestrafel / node, same work):       ${(withBase / nodeRate).toFixed(2)}`);
NODE
