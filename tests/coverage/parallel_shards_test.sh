#!/usr/bin/env bash
# The shards of a small campaign run by GNU parallel and merged give exactly the records of a
# run without shards (all but each record's cost, which is the machine's).
set -euo pipefail
coverage=$1
campaign=$2
command -v parallel >/dev/null || { echo "GNU parallel not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status() { "$@" && echo 0 || echo $?; }
whole=$(status "$coverage" --quiet -j 2 --out "$work/whole" "$campaign" 2>/dev/null)
shards=$(status parallel --will-cite -j 3 "$coverage" --quiet -j 1 --shard {}/3 --out "$work/cov-{}" "$campaign" ::: 1 2 3 2>/dev/null)
merged=$(status "$coverage" merge --quiet --out "$work/merged" "$work"/cov-*/coverage.json 2>/dev/null)
[ "$whole" = "$merged" ] || { echo "exit status $whole without shards, $merged merged"; exit 1; }
[ "$shards" -le 3 ] || { echo "parallel: exit status $shards"; exit 1; }

records() { jq -c '.faults[] | del(.cost)' "$1"; }
diff <(records "$work/whole/coverage.json") <(records "$work/merged/coverage.json") || { echo "merged records differ"; exit 1; }
[ "$(jq '.faults | length' "$work/merged/coverage.json")" -gt 3 ] || { echo "too few faults"; exit 1; }
echo "shards merged: $(jq '.faults | length' "$work/merged/coverage.json") records as without shards"
