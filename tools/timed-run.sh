#!/usr/bin/env bash
# Times qmb512-vboard: the median host time and the median peak memory of RUNS runs (default
# 11), once with the given options and once with --vcd and --json added (written to a
# scratch directory). The options default to the full batch, --request 0x1FF.
# With --image FILE it times the built-in firmware and that board image instead, run for run
# in turn with the same options, and prints how many times longer the image takes.
#   tools/timed-run.sh [--image FILE.elf] [RUNS] [-- OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/timing-common.sh

vboard=${VBOARD:-build/host/qmb512-vboard}
image=
if [ "${1:-}" = "--image" ]; then
	image=${2:?timed-run: --image needs a file}
	[ -f "$image" ] || { echo "timed-run: no board image at $image (build the target preset)" >&2; exit 1; }
	shift 2
fi
timing_setup timed-run 11 "$@"

# One timed run of qmb512-vboard with the options after LABEL, its host time in microseconds
# and its peak memory appended to the files named LABEL.
run_once() {
	local label=$1
	shift
	local start end status=0
	start=$(date +%s%N)
	/usr/bin/time -f %M -o "$scratch/peak" "$vboard" "$@" >/dev/null 2>"$scratch/err" || status=$?
	end=$(date +%s%N)
	if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
		echo "timed-run: $label: exit status $status" >&2
		cat "$scratch/err" >&2
		exit 1
	fi
	echo "$(( (end - start) / 1000 ))" >>"$scratch/$label.times"
	tail -n 1 "$scratch/peak" >>"$scratch/$label.peaks"
}

report() { # LABEL TEXT
	printf '%-28s median %.3f s host, %.1f MiB peak (%d runs)\n' "$2" \
		"$(median <"$scratch/$1.times" | awk '{ print $1 / 1e6 }')" \
		"$(median <"$scratch/$1.peaks" | awk '{ print $1 / 1024 }')" "$runs"
}

if [ -n "$image" ]; then
	for _ in $(seq "$runs"); do
		run_once firmware "${options[@]}"
		run_once image --image "$image" "${options[@]}"
	done
	report firmware "${options[*]}"
	report image "--image $(basename "$image") ${options[*]}"
	echo "image / built-in firmware: $(awk -v a="$(median <"$scratch/image.times")" \
		-v b="$(median <"$scratch/firmware.times")" 'BEGIN { printf "%.1f", a / b }') times the host time"
	exit 0
fi

for _ in $(seq "$runs"); do
	run_once plain "${options[@]}"
done
report plain "${options[*]}"
for _ in $(seq "$runs"); do
	run_once recorded "${options[@]}" --vcd "$scratch/run.vcd" --json "$scratch/run.json"
done
report recorded "... --vcd --json"
