#!/usr/bin/env bash
# Runs the default fault campaign and writes its summary and known escapes into
# docs/coverage.md, between the two marker lines there. The outputs stay in coverage/.
# Usage: tools/coverage-docs.sh [qmb512-coverage options, e.g. -j 8]
set -uo pipefail
cd "$(dirname "$0")/.."

tool=build/host/qmb512-coverage
[ -x "$tool" ] || { echo "coverage-docs: build the host preset first ($tool)" >&2; exit 64; }
"$tool" "$@" --out coverage campaigns/default.toml
status=$?
# 0: every escape and every loss of data known; 1: some are not, which the summary lists.
# Anything else wrote nothing.
[ "$status" -le 1 ] || exit "$status"

doc=docs/coverage.md
begin='<!-- coverage summary: written by tools/coverage-docs.sh -->'
end='<!-- end of coverage summary -->'
grep -qF "$begin" "$doc" && grep -qF "$end" "$doc" || { echo "coverage-docs: $doc lacks its markers" >&2; exit 1; }
awk -v b="$begin" -v e="$end" -v f=coverage/coverage.md '
	$0 == b { print; print ""; while ((getline l < f) > 0) print l; print ""; skip = 1; next }
	$0 == e { skip = 0 }
	!skip { print }' "$doc" >"$doc.part" && mv "$doc.part" "$doc"
echo "coverage-docs: $doc updated (campaign exit status $status)"
exit "$status"
