#!/usr/bin/env bash
# coverage.html in headless Chromium, with the network off, at 1280 and 1920 pixels: its
# verdict, summary table, matrices, escapes, losses of data and charts are in the page it lays out, and it
# reads as laid out: nothing runs off the screen, no chart cuts or overlaps its labels, a
# matrix whose stage is its row's own label is not coloured by stage, and every fault after
# which the board lost data is marked. A script added to a copy of the page measures it.
set -euo pipefail
coverage=$1
campaign=$2
browser=${QMB_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "chromium not found (set QMB_CHROMIUM)"; exit 77; }
command -v jq >/dev/null || { echo "jq not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$coverage" --quiet -j 2 --out "$work/out" "$campaign" 2>/dev/null || [ $? -eq 1 ]
page=$work/out/coverage.html
# Self-contained: nothing the page would fetch.
if grep -Eq '(src|href)="(https?:)?//' "$page"; then echo "the page fetches from the network"; exit 1; fi

cp "$page" "$work/measured.html"
cat >>"$work/measured.html" <<'EOF'
<script>
const problems = [];
const width = window.innerWidth;
if (document.documentElement.scrollWidth > width) {
	problems.push('the page is ' + document.documentElement.scrollWidth + ' px wide');
}
for (const svg of document.querySelectorAll('svg.chart')) {
	const area = svg.getBoundingClientRect();
	const boxes = [];
	for (const text of svg.querySelectorAll('text')) {
		const b = text.getBoundingClientRect();
		if (b.left < area.left - 0.5 || b.right > area.right + 0.5) {
			problems.push(svg.id + ' cuts "' + text.textContent + '"');
		}
		for (const [o, other] of boxes) {
			if (b.left < o.right && o.left < b.right && b.top < o.bottom && o.top < b.bottom) {
				problems.push(svg.id + ': "' + text.textContent + '" overlaps "' + other + '"');
			}
		}
		boxes.push([b, text.textContent]);
	}
}
for (const grid of document.querySelectorAll('table.matrix')) {
	if (grid.getBoundingClientRect().right > width) {
		problems.push('a matrix runs off the screen');
	}
	const rows = [...grid.querySelectorAll('th.row')].map(th => th.textContent);
	for (const entry of (grid.closest('div') || grid).nextElementSibling.querySelectorAll('span')) {
		if (rows.some(row => entry.textContent.endsWith(': ' + row))) {
			problems.push('the legend repeats the row "' + entry.textContent + '"');
		}
	}
}
document.body.setAttribute('data-problems', problems.join('; ') || 'none');
document.body.setAttribute('data-lost', document.querySelectorAll('table.matrix td.lost, table.faults tr.lost').length);
</script>
EOF

flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync
       --user-data-dir="$work/profile" --proxy-server=127.0.0.1:9 --hide-scrollbars --virtual-time-budget=2000)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
lost=$(jq '[.faults[] | select(.end_check != null)] | length' "$work/out/coverage.json")
[ "$lost" -gt 0 ] || { echo "the campaign has no fault that loses the board's data"; exit 1; }
for width in 1280 1920; do
	"$browser" "${flags[@]}" --window-size="$width,1000" --dump-dom "file://$work/measured.html" >"$work/dom.html" 2>"$work/browser.txt" || {
		cat "$work/browser.txt"; exit 1; }
	need() {
		grep -q -- "$1" "$work/dom.html" || { echo "the page has no $2"; exit 1; }
	}
	need '<p class="verdict pass">' "verdict"
	need '<table class="summary">' "summary table"
	need '<table class="matrix">' "matrix"
	need '<table class="escapes">' "list of escapes"
	need '<table class="losses">' "list of faults that lost data"
	need '<svg class="chart" id="chart-outcomes"' "outcome chart"
	need '<svg class="chart" id="chart-times"' "time chart"
	need 'download="' "scenario to save"
	need 'healthy control, passed' "healthy control"
	problems=$(grep -o 'data-problems="[^"]*"' "$work/dom.html")
	[ "$problems" = 'data-problems="none"' ] || { echo "at $width px: $problems"; exit 1; }
	marked=$(grep -o 'data-lost="[0-9]*"' "$work/dom.html")
	[ "$marked" = "data-lost=\"$lost\"" ] || { echo "at $width px: $marked marks for $lost faults that lost data"; exit 1; }
done
echo "page laid out at 1280 and 1920 px: $lost faults that lost data marked"
