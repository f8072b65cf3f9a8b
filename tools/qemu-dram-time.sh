#!/usr/bin/env bash
# Times the DRAM test three ways, round by round in turn, and prints the medians and their
# ratios: the board image on QEMU (TCG, no device models: qmb512-boardtest-emu.elf on the
# machine "none", whose RAM at address 0 holds the image, the mailbox and the tested range;
# the address and data test's two passes, DdrxMemTest(0, 0x7FFFFF) twice, called through
# QEMU's gdb stub), the host build and the board image on the image engine (each the host
# time of a run of request 0x8 less that of a run of the empty batch, 0x200).
#   tools/qemu-dram-time.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
vboard=${VBOARD:-build/host/qmb512-vboard}
image=build/target/qmb512-boardtest.elf
emu=build/target/qmb512-boardtest-emu.elf
for f in "$vboard" "$image" "$emu"; do
	[ -e "$f" ] || { echo "qemu-dram-time: no $f (build the host and target presets)" >&2; exit 1; }
done
for t in qemu-system-aarch64 gdb-multiarch; do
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
	"$vboard" "$@" >/dev/null 2>&1 || true
	end=$(date +%s%N)
	awk -v d=$((end - start)) 'BEGIN { printf "%.6f", d / 1e9 }'
}

# Host seconds of the two passes on QEMU, measured by gdb between the calls' start and end.
qemu_seconds() {
	rm -f "$scratch/gdb.sock"
	timeout 300 qemu-system-aarch64 -M none -cpu cortex-a72 -m 4G -nographic -S \
		-gdb "unix:$scratch/gdb.sock,server=on,wait=off" \
		-device "loader,file=$emu,cpu-num=0" -device "loader,addr=0xF1110054,data=0x8,data-len=4" \
		</dev/null >/dev/null 2>"$scratch/qemu.txt" &
	qemu_pid=$!
	for _ in $(seq 50); do
		[ -S "$scratch/gdb.sock" ] && break
		sleep 0.1
	done
	cat >"$scratch/time.gdb" <<-EOF
	set pagination off
	set confirm off
	target remote $scratch/gdb.sock
	break dram_test
	continue
	delete
	python import time; t0 = time.monotonic()
	print DdrxMemTest(0, 0x7FFFFF)
	print DdrxMemTest(0, 0x7FFFFF)
	python print("seconds=%.6f" % (time.monotonic() - t0))
	kill
	EOF
	timeout 300 gdb-multiarch -nx -batch -x "$scratch/time.gdb" "$emu" 2>&1 | sed -n 's/^seconds=//p'
	wait "$qemu_pid" 2>/dev/null || true
	qemu_pid=
}

for _ in $(seq "$runs"); do
	q=$(qemu_seconds)
	[ -n "$q" ] || { echo "qemu-dram-time: QEMU's run gave no time" >&2; cat "$scratch/qemu.txt" >&2; exit 1; }
	echo "$q" >>"$scratch/qemu"
	h=$(seconds --request 0x8)
	h0=$(seconds --request 0x200)
	i=$(seconds --image "$image" --request 0x8)
	i0=$(seconds --image "$image" --request 0x200)
	awk -v a="$h" -v b="$h0" 'BEGIN { print a - b }' >>"$scratch/host"
	awk -v a="$i" -v b="$i0" 'BEGIN { print a - b }' >>"$scratch/image"
	echo "$i0 $h0" | awk '{ print $1 - $2 }' >>"$scratch/fixed"
done

q=$(median <"$scratch/qemu")
h=$(median <"$scratch/host")
i=$(median <"$scratch/image")
printf 'DRAM test, median of %d rounds: QEMU %.3f s, host build %.3f s, image engine %.3f s\n' "$runs" "$q" "$h" "$i"
awk -v q="$q" -v h="$h" -v i="$i" 'BEGIN { printf "image / QEMU %.2f, image / host build %.2f, QEMU / host build %.2f\n", i / q, i / h, q / h }'
printf 'the empty batch on the image engine takes %.3f s more than on the host build\n' "$(median <"$scratch/fixed")"
