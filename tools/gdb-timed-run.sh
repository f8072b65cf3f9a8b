#!/usr/bin/env bash
# What the GDB remote server costs a run of the board image: the median processor time
# (user + system) of qmb512-vboard over RUNS runs (default 7) of the same options, in turn
#   plain     without --gdb,
#   server    with --gdb on a unix socket and no client,
#   attached  with gdb-multiarch attached (target remote, then continue to the end),
# and each one's ratio to plain. The run waits for nothing while the client is idle, so its
# processor time is what the run itself costs; gdb's own start-up is not counted.
#   tools/gdb-timed-run.sh [RUNS] [-- OPTION...]     (default options: --request 0x1FF)
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/timing-common.sh

vboard=${VBOARD:-build/host/qmb512-vboard}
image=${IMAGE:-build/target/qmb512-boardtest.elf}
timing_setup gdb-timed-run 7 "$@"
[ -f "$image" ] || { echo "gdb-timed-run: build the target preset first ($image)" >&2; exit 1; }
command -v gdb-multiarch >/dev/null || { echo "gdb-timed-run: needs gdb-multiarch (tools/install-deps.sh)" >&2; exit 1; }

# run_once MODE: one run; its processor seconds appended to $scratch/MODE.
run_once() {
	local mode=$1 sock=$scratch/gdb.sock extra=()
	case $mode in
	server) extra=(--gdb "unix:$sock") ;;
	attached) extra=(--gdb "unix:$sock" --gdb-wait) ;;
	esac
	rm -f "$sock"
	/usr/bin/time -f "%U %S" -o "$scratch/time" "$vboard" --image "$image" "${options[@]}" "${extra[@]}" >/dev/null 2>&1 &
	local pid=$!
	if [ "$mode" = attached ]; then
		for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.05; done
		gdb-multiarch -nx -batch -ex "target remote $sock" -ex continue "$image" >/dev/null 2>&1
	fi
	wait "$pid" || true
	awk '{ print $1 + $2 }' "$scratch/time" >>"$scratch/$mode"
}

for _ in $(seq "$runs"); do
	for mode in plain server attached; do
		run_once "$mode"
	done
done
plain=$(median <"$scratch/plain")
for mode in plain server attached; do
	m=$(median <"$scratch/$mode")
	printf '%-9s %6.3f s  %5.3f x plain\n' "$mode" "$m" "$(awk -v a="$m" -v b="$plain" 'BEGIN { print a / b }')"
done
