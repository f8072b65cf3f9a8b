#!/usr/bin/env bash
# coverage.html in headless Chromium, with the network off: its summary table, a family's
# matrix, the escapes, the losses of data and both charts are in the page it lays out.
set -euo pipefail
coverage=$1
campaign=$2
browser=${QMB_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "chromium not found (set QMB_CHROMIUM)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$coverage" --quiet -j 2 --out "$work/out" "$campaign" 2>/dev/null || [ $? -eq 1 ]
flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync
       --user-data-dir="$work/profile" --proxy-server=127.0.0.1:9 --virtual-time-budget=2000)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
"$browser" "${flags[@]}" --dump-dom "file://$work/out/coverage.html" >"$work/dom.html" 2>"$work/browser.txt" || {
	cat "$work/browser.txt"; exit 1; }

need() {
	grep -q -- "$1" "$work/dom.html" || { echo "the page has no $2"; exit 1; }
}
need '<table class="summary">' "summary table"
need '<table class="matrix">' "matrix"
need '<table class="escapes">' "list of escapes"
need '<table class="losses">' "list of faults that lost data"
need '<svg class="chart" id="chart-outcomes"' "outcome chart"
need '<svg class="chart" id="chart-times"' "time chart"
need 'download="' "scenario to save"
# Self-contained: nothing the page would fetch.
if grep -Eq '(src|href)="(https?:)?//' "$work/out/coverage.html"; then echo "the page fetches from the network"; exit 1; fi
rows=$(grep -o '<tr' "$work/dom.html" | wc -l)
[ "$rows" -gt 5 ] || { echo "only $rows table rows"; exit 1; }
echo "page laid out: $rows table rows"
