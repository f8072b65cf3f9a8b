#!/usr/bin/env bash
# The DRAM test side by side: qmb512-vboard --request 0x8 (the whole run, with every device
# model and the data cache model) against QEMU running the emulator image's dram_test() on a
# bare core with plain memory and no device models at all (its CPU emulation by TCG). QEMU's
# time is taken through its gdb stub, from the entry of dram_test() to its return; the two
# run in turn, RUNS times each (default 5), and the medians and their ratio are printed.
#   bench/qemu_dram_test.sh [RUNS]
# VBOARD and IMAGE name other binaries (defaults: build/host/qmb512-vboard and
# build/target/qmb512-boardtest-emu.elf).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
vboard=${VBOARD:-build/host/qmb512-vboard}
image=${IMAGE:-build/target/qmb512-boardtest-emu.elf}
for f in "$vboard" "$image"; do
	[ -f "$f" ] || { echo "qemu_dram_test: no $f (build the host and target presets)" >&2; exit 1; }
done
for tool in qemu-system-aarch64 gdb-multiarch python3; do
	command -v "$tool" >/dev/null || { echo "qemu_dram_test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
qemu_pid=
cleanup() {
	[ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT

# The image's start-up and runner need the on-chip memory at 0xFFFC0000 and the request word
# at 0xF1110054; its DRAM test reaches 0x800000000 (the second DRAM region). Plain memory from
# 0 up to past that serves all of them: 40 GiB reserved, only the pages touched held.
cat >"$work/time.gdb" <<EOF
set pagination off
set confirm off
target remote $work/gdb.sock
break dram_test
continue
delete
python import time; start = time.monotonic()
finish
python print("seconds=%.6f" % (time.monotonic() - start))
printf "verdict=%d\n", \$x0
EOF

qemu_seconds() {
	rm -f "$work/gdb.sock"
	qemu-system-aarch64 -machine none,memory-backend=ram -object memory-backend-ram,id=ram,size=40G,reserve=off \
		-m 40G -cpu cortex-a72 -nographic -S -gdb "unix:$work/gdb.sock,server=on,wait=off" \
		-device "loader,file=$image,cpu-num=0" -device "loader,addr=0xF1110054,data=0x8,data-len=4" \
		</dev/null >/dev/null 2>"$work/qemu.txt" &
	qemu_pid=$!
	for _ in $(seq 50); do
		[ -S "$work/gdb.sock" ] && break
		sleep 0.1
	done
	timeout 300 gdb-multiarch -nx -batch -x "$work/time.gdb" "$image" >"$work/gdb.txt" 2>&1 || true
	kill "$qemu_pid" 2>/dev/null
	wait "$qemu_pid" 2>/dev/null || true
	qemu_pid=
	grep -q '^verdict=0$' "$work/gdb.txt" || { echo "qemu_dram_test: the DRAM test did not pass under QEMU:" >&2; cat "$work/gdb.txt" "$work/qemu.txt" >&2; exit 1; }
	sed -n 's/^seconds=//p' "$work/gdb.txt"
}

vboard_seconds() {
	local start end
	start=$(date +%s%N)
	"$vboard" --request 0x8 >/dev/null 2>&1 || { echo "qemu_dram_test: qmb512-vboard --request 0x8 failed" >&2; exit 1; }
	end=$(date +%s%N)
	python3 -c "print('%.6f' % (($end - $start) / 1e9))"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/qemu.s"
: >"$work/vboard.s"
for i in $(seq "$runs"); do
	q=$(qemu_seconds)
	v=$(vboard_seconds)
	echo "run $i: QEMU dram_test() $q s, qmb512-vboard --request 0x8 $v s"
	echo "$q" >>"$work/qemu.s"
	echo "$v" >>"$work/vboard.s"
done
q=$(median <"$work/qemu.s")
v=$(median <"$work/vboard.s")
python3 -c "print('median: QEMU %.4f s, qmb512-vboard %.4f s, ratio %.3f' % ($q, $v, $v / $q))"
