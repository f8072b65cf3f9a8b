#!/usr/bin/env bash
# A small campaign's code coverage on the board image: the Cobertura XML valid against the
# format's DTD (kept in tests/coverage), the section of coverage.html and genhtml's report in
# headless Chromium with the network off, and the browser's log of its network requests holding
# none made for either page (its own services' requests are the browser's).
set -euo pipefail
coverage=$1
image=$2
campaign=$3
dtd=$4
if [ ! -f "$image" ]; then
	[ -z "${QMB_REQUIRE_IMAGE:-}" ] || { echo "no board image at $image"; exit 1; }
	echo "skipped, no board image at $image"
	exit 77
fi
browser=${QMB_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "chromium not found (set QMB_CHROMIUM)"; exit 77; }
command -v xmllint >/dev/null && command -v jq >/dev/null || { echo "xmllint or jq not found"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$coverage" --quiet -j 2 --image "$image" --code-coverage --out "$work/out" "$campaign" 2>"$work/err.txt" || [ $? -eq 1 ] ||
	{ cat "$work/err.txt"; exit 1; }
xmllint --noout --nonet --dtdvalid "$dtd" "$work/out/code-coverage.xml"

flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync
       --user-data-dir="$work/profile" --proxy-server=127.0.0.1:9 --virtual-time-budget=2000)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
dom() {
	"$browser" "${flags[@]}" --log-net-log="$work/net.json" --dump-dom "file://$1" >"$2" 2>"$work/browser.txt" ||
		{ cat "$work/browser.txt"; exit 1; }
	fetched=$(jq -r '.events[].params | select(.network_isolation_key? // "" | startswith("file://")) | .url // empty' \
		"$work/net.json" | grep -v '^file:' | sort -u || true)
	[ -z "$fetched" ] || { echo "$1 fetches from the network: $fetched"; exit 1; }
}
dom "$work/out/coverage.html" "$work/page.html"
dom "$work/out/code-coverage/index.html" "$work/report.html"
need() {
	grep -q -- "$2" "$1" || { echo "$1 has no $3"; exit 1; }
}
need "$work/page.html" '<h2 id="code">Code coverage of the firmware</h2>' "code coverage section"
need "$work/page.html" '<table class="code">' "table of files"
need "$work/page.html" '<td><a href="#code-src/ospi.cpp">src/ospi.cpp</a></td>' "row for the flash test"
need "$work/page.html" '<details class="unreached" id="code-src/ospi.cpp">' "list of the flash test's unreached lines"
need "$work/report.html" 'LCOV - code coverage report' "genhtml report"
need "$work/report.html" '>src</a>' "folder src"
echo "code coverage pages laid out: $(grep -o '<tr' "$work/page.html" | wc -l) rows on coverage.html"
