#!/usr/bin/env bash
# Times the DRAM test three ways, round by round in turn, and prints the medians and their
# ratios: QEMU (TCG) running the emulator image's dram_test() on a bare core with plain memory
# and no device models at all, timed through its gdb stub from the function's entry to its
# return (its verdict must be a pass); the host build; and the board image on the image engine.
# The last two are timed as whole runs of request 0x8, and also less a run of the empty batch
# (0x200), which leaves out each engine's fixed cost.
#   tools/qemu-dram-time.sh [RUNS]
# VBOARD names another qmb512-vboard (default build/host/qmb512-vboard).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
vboard=${VBOARD:-build/host/qmb512-vboard}
image=build/target/qmb512-boardtest.elf
emu=build/target/qmb512-boardtest-emu.elf
for f in "$vboard" "$image" "$emu"; do
	[ -e "$f" ] || { echo "qemu-dram-time: no $f (build the host and target presets)" >&2; exit 1; }
done
for t in qemu-system-aarch64 gdb-multiarch python3; do
	command -v "$t" >/dev/null || { echo "qemu-dram-time: needs $t (tools/install-deps.sh)" >&2; exit 1; }
done

scratch=$(mktemp -d)
qemu_pid=
cleanup() {
	[ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Host seconds of one run of qmb512-vboard with the options given.
seconds() {
	local start end
	start=$(date +%s%N)
	"$vboard" "$@" >/dev/null 2>&1 || { echo "qemu-dram-time: qmb512-vboard $* failed" >&2; exit 1; }
	end=$(date +%s%N)
	awk -v d=$((end - start)) 'BEGIN { printf "%.6f", d / 1e9 }'
}

# The image's start-up and runner need the on-chip memory at 0xFFFC0000 and the request word
# at 0xF1110054; its DRAM test reaches 0x800000000 (the second DRAM region). Plain memory from
# 0 up to past that serves all of them: 40 GiB reserved, only the pages touched held.
cat >"$scratch/time.gdb" <<EOF
set pagination off
set confirm off
target remote $scratch/gdb.sock
break dram_test
continue
delete
python import time; start = time.monotonic()
finish
python print("seconds=%.6f" % (time.monotonic() - start))
printf "verdict=%d\n", \$x0
EOF

qemu_seconds() {
	rm -f "$scratch/gdb.sock"
	qemu-system-aarch64 -machine none,memory-backend=ram -object memory-backend-ram,id=ram,size=40G,reserve=off \
		-m 40G -cpu cortex-a72 -nographic -S -gdb "unix:$scratch/gdb.sock,server=on,wait=off" \
		-device "loader,file=$emu,cpu-num=0" -device "loader,addr=0xF1110054,data=0x8,data-len=4" \
		</dev/null >/dev/null 2>"$scratch/qemu.txt" &
	qemu_pid=$!
	for _ in $(seq 50); do
		[ -S "$scratch/gdb.sock" ] && break
		sleep 0.1
	done
	timeout 300 gdb-multiarch -nx -batch -x "$scratch/time.gdb" "$emu" >"$scratch/gdb.txt" 2>&1 || true
	kill "$qemu_pid" 2>/dev/null
	wait "$qemu_pid" 2>/dev/null || true
	qemu_pid=
	grep -q '^verdict=0$' "$scratch/gdb.txt" || { echo "qemu-dram-time: the DRAM test did not pass under QEMU:" >&2; cat "$scratch/gdb.txt" "$scratch/qemu.txt" >&2; exit 1; }
	sed -n 's/^seconds=//p' "$scratch/gdb.txt"
}

for i in $(seq "$runs"); do
	q=$(qemu_seconds)
	h=$(seconds --request 0x8)
	h0=$(seconds --request 0x200)
	g=$(seconds --image "$image" --request 0x8)
	g0=$(seconds --image "$image" --request 0x200)
	echo "round $i: QEMU $q s, host build $h s (empty batch $h0 s), image engine $g s (empty batch $g0 s)"
	echo "$q" >>"$scratch/qemu"
	echo "$h" >>"$scratch/host"
	echo "$g" >>"$scratch/image"
	awk -v a="$h" -v b="$h0" 'BEGIN { print a - b }' >>"$scratch/host-net"
	awk -v a="$g" -v b="$g0" 'BEGIN { print a - b }' >>"$scratch/image-net"
	awk -v a="$g0" -v b="$h0" 'BEGIN { print a - b }' >>"$scratch/fixed"
done

q=$(median <"$scratch/qemu")
h=$(median <"$scratch/host")
g=$(median <"$scratch/image")
hn=$(median <"$scratch/host-net")
gn=$(median <"$scratch/image-net")
printf 'DRAM test, median of %d rounds: QEMU %.3f s; whole runs: host build %.3f s, image engine %.3f s; less the empty batch: host build %.3f s, image engine %.3f s\n' \
	"$runs" "$q" "$h" "$g" "$hn" "$gn"
awk -v q="$q" -v h="$h" -v g="$g" -v hn="$hn" -v gn="$gn" 'BEGIN {
	printf "whole runs: host build / QEMU %.3f, image / QEMU %.2f; less the empty batch: host build / QEMU %.3f, image / QEMU %.2f, image / host build %.2f\n", h / q, g / q, hn / q, gn / q, gn / hn }'
printf 'the empty batch on the image engine takes %.3f s more than on the host build\n' "$(median <"$scratch/fixed")"
