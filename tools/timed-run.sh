#!/usr/bin/env bash
# Times qmb512-vboard: the median host time and the median peak memory of RUNS runs (default
# 11), once with the given options and once with --vcd and --json added (written to a
# scratch directory). The options default to the full batch, --request 0x1FF.
#   tools/timed-run.sh [RUNS] [-- OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."

vboard=${VBOARD:-build/host/qmb512-vboard}
runs=11
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
	runs=$1
	shift
fi
[ "${1:-}" = "--" ] && shift
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(--request 0x1FF)
[ -x "$vboard" ] || { echo "timed-run: build the host preset first ($vboard)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "timed-run: needs /usr/bin/time (Debian package time)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {
	local label=$1
	shift
	: >"$scratch/times"
	: >"$scratch/peaks"
	for _ in $(seq "$runs"); do
		local start end status=0
		start=$(date +%s%N)
		/usr/bin/time -f %M -o "$scratch/peak" "$vboard" "$@" >/dev/null 2>"$scratch/err" || status=$?
		end=$(date +%s%N)
		if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
			echo "timed-run: $label: exit status $status" >&2
			cat "$scratch/err" >&2
			exit 1
		fi
		echo "$(( (end - start) / 1000 ))" >>"$scratch/times"
		tail -n 1 "$scratch/peak" >>"$scratch/peaks"
	done
	printf '%-28s median %.3f s host, %.1f MiB peak (%d runs)\n' "$label" \
		"$(median <"$scratch/times" | awk '{ print $1 / 1e6 }')" \
		"$(median <"$scratch/peaks" | awk '{ print $1 / 1024 }')" "$runs"
}

measure "${options[*]}" "${options[@]}"
measure "... --vcd --json" "${options[@]}" --vcd "$scratch/run.vcd" --json "$scratch/run.json"
