#!/usr/bin/env bash
# Runs every scenario (or those named) through two qmb512-vboard binaries and compares all they
# write: standard output, standard error, the exit status and the --json, --junit, --vcd,
# --timeline and --trace files; a second run of each keeps the trace to the PS UART alone, so
# that the models left out keep their direct windows, and a third writes --junit alone, which
# keeps only the ends of long console texts. Traces are compared by their SHA-256
# (a full trace of a DRAM test runs to gigabytes), with the host addresses of the firmware's
# own memory masked: they differ from one binary to another. The reports' time of day is
# fixed (SOURCE_DATE_EPOCH). Prints one line per difference and exits 1 if there was any.
#   tools/compare-runs.sh BASELINE [CANDIDATE] [-- scenarios/NAME.toml...]
# CANDIDATE defaults to build/host/qmb512-vboard. Build the baseline from another checkout,
# for example main's.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { echo "usage: tools/compare-runs.sh BASELINE [CANDIDATE] [-- SCENARIO...]" >&2; exit 64; }
baseline=$(realpath "$1")
shift
candidate=$(realpath build/host/qmb512-vboard)
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
	candidate=$(realpath "$1")
	shift
fi
[ "${1:-}" = "--" ] && shift
[ $# -eq 0 ] && set -- scenarios/*.toml

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run BINARY DIR SCENARIO VARIANT: every output of one run into DIR.
run() {
	local bin=$1 dir=$2 scenario=$3 variant=$4
	mkdir -p "$dir"
	if [ "$variant" = junit ]; then
		local status=0
		SOURCE_DATE_EPOCH=0 setarch -R "$bin" --scenario "$scenario" --junit "$dir/junit" \
			>"$dir/stdout" 2>"$dir/stderr" || status=$?
		echo "$status" >"$dir/status"
		return
	fi
	local extra=()
	[ "$variant" = ps_uart ] && extra=(--trace-device "PS UART")
	mkfifo "$dir/trace.fifo"
	# Host memory (from 2^44 up) and the DMA destination registers that hold its addresses.
	sed -E -e 's/0x0000[1-7][0-9A-F]{11}/HOST/g' \
		-e 's/0x[0-9A-F]{8} (\[OSPI\] OSPIDMA_DST_ADDR(_MSB)?)$/HOST \1/' \
		<"$dir/trace.fifo" | sha256sum >"$dir/trace" &
	local hash=$! status=0
	SOURCE_DATE_EPOCH=0 setarch -R "$bin" --scenario "$scenario" --json "$dir/json" --junit "$dir/junit" --vcd "$dir/vcd" \
		--timeline "$dir/timeline" --trace "$dir/trace.fifo" "${extra[@]}" \
		>"$dir/stdout" 2>"$dir/stderr" || status=$?
	wait "$hash"
	echo "$status" >"$dir/status"
}

differences=0
for scenario in "$@"; do
	name=$(basename "$scenario" .toml)
	for variant in all ps_uart junit; do
		run "$baseline" "$scratch/base" "$scenario" "$variant" &
		run "$candidate" "$scratch/new" "$scenario" "$variant" &
		wait
		files=(status stdout stderr json junit vcd timeline trace)
		[ "$variant" = junit ] && files=(status stdout stderr junit)
		for file in "${files[@]}"; do
			if ! cmp -s "$scratch/base/$file" "$scratch/new/$file"; then
				echo "compare-runs: $name ($variant): $file differs"
				differences=$((differences + 1))
			fi
		done
		rm -rf "$scratch/base" "$scratch/new"
	done
	echo "compare-runs: $name done" >&2
done
[ "$differences" -eq 0 ] && echo "compare-runs: every output of $# scenarios identical"
[ "$differences" -eq 0 ]
