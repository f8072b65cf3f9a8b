#!/usr/bin/env bash
# Boots the emulator image under QEMU and checks it through QEMU's gdb stub and monitor.
#
#   qemu_boot_test.sh CASE IMAGE.elf
#
# Cases:
#   empty-batch     request 0x200 (no test): start at EL3, the system registers at main, .bss
#                   cleared, the start banner alone on the console, the result word 0x80000000,
#                   and exactly one floating-point trap (the first formatted print).
#   keep-zero-data  the core's bit in the APU register 0xFD5C0090 set: .bss untouched at main.
#   sync-exception  an undefined instruction run at main: the entry code hands it to the default
#                   handler, which parks the core in Cpu_LoopForever for good.
#   el2, el1        started at a lower level: the core parks in `error` and touches nothing.
#   kentra-clocks   request 0x5: Clocks then Kentra with their banners and verdict lines, the
#                   result word matching the verdicts, and exactly one floating-point trap.
set -uo pipefail

case_name=${1:?case}
elf=${2:?image}
[ -f "$elf" ] || { echo "no image at $elf" >&2; exit 1; }

work=$(mktemp -d)
qemu_pid=
cleanup() {
	[ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}
# expect NAME EXPECTED ACTUAL
expect() {
	if [ "$2" == "$3" ]; then
		echo "ok: $1 = $3"
	else
		fail "$1: expected $2, got $3"
	fi
}

readonly BSS_START=0xFFFF6080 BSS_END=0xFFFF8280
readonly PATTERN_BYTE=$'\xA5'
head -c $((BSS_END - BSS_START)) /dev/zero | tr '\0' "$PATTERN_BYTE" >"$work/pattern.bin"

# start_qemu MACHINE-OPTIONS REQUEST: the machine halted at reset, its gdb stub on a socket.
start_qemu() {
	timeout 300 qemu-system-aarch64 -M "$1" -cpu cortex-a72 -m 4G -nographic -nic none \
		-S -gdb "unix:$work/gdb.sock,server=on,wait=off" \
		-device "loader,file=$elf,cpu-num=0" \
		-device "loader,addr=0xF1110054,data=$2,data-len=4" \
		</dev/null >"$work/console.txt" 2>"$work/qemu.txt" &
	qemu_pid=$!
	for _ in $(seq 50); do
		[ -S "$work/gdb.sock" ] && return 0
		sleep 0.1
	done
	echo "QEMU did not start:" >&2
	cat "$work/qemu.txt" >&2
	exit 1
}

# run_gdb SECONDS: runs $work/script.gdb against the halted machine; its output in gdb.txt.
# QEMU itself ends with the script (cleanup).
run_gdb() {
	{
		echo "set pagination off"
		echo "set confirm off"
		echo "target remote $work/gdb.sock"
		cat "$work/script.gdb"
		echo "detach"
	} >"$work/full.gdb"
	timeout "$1" gdb-multiarch -nx -batch -x "$work/full.gdb" "$elf" >"$work/gdb.txt" 2>&1
	case $? in
	0) ;;
	124) fail "gdb session did not complete within $1 s" ;;
	*) fail "gdb session failed" ;;
	esac
}

# value KEY: the value gdb printed as "KEY=VALUE".
value() { sed -n "s/^$1=//p" "$work/gdb.txt" | tail -n 1; }

hex() { printf '0x%X' "$(($1))"; }

banner=$'\r\n'"$(printf '*%.0s' $(seq 56))"$'\r\n'"**                   QMB512 - Board Test              **"$'\r\n'"$(printf '*%.0s' $(seq 56))"

# Commands that stop at main, counting floating-point traps on the way, and print the state.
at_main_commands() {
	cat <<-EOF
	printf "reset_pc=%#lx\n", \$pc
	printf "reset_el=%d\n", (\$cpsr >> 2) & 3
	restore $work/pattern.bin binary $BSS_START
	$1
	break *SynchronousInterruptHandler
	break *'main()'
	set \$traps = 0
	continue
	while \$pc == (long)&SynchronousInterruptHandler
	  set \$traps = \$traps + 1
	  printf "trap_esr=%#lx\n", \$ESR_EL3
	  continue
	end
	printf "traps_at_main=%d\n", \$traps
	printf "main_pc=%#lx\n", \$pc
	printf "main_addr=%#lx\n", (long)&'main()'
	printf "main_el=%d\n", (\$cpsr >> 2) & 3
	printf "main_daif=%#lx\n", \$cpsr & 0x3c0
	printf "main_sp=%#lx\n", \$sp
	printf "VBAR_EL3=%#lx\n", \$VBAR_EL3
	printf "CPTR_EL3=%#lx\n", \$CPTR_EL3
	printf "SCR_EL3=%#lx\n", \$SCR_EL3
	printf "CNTFRQ_EL0=%lu\n", \$CNTFRQ_EL0
	printf "TTBR0_EL3=%#lx\n", \$TTBR0_EL3
	printf "MAIR_EL3=%#lx\n", \$MAIR_EL3
	printf "TCR_EL3=%#lx\n", \$TCR_EL3
	printf "SCTLR_EL3=%#lx\n", \$SCTLR_EL3
	printf "rvbar0=%#lx\n", *(unsigned long *)0xFD5C0040
	printf "fpu_status_at_main=%d\n", *(unsigned char *)&FPUStatus
	dump binary memory $work/bss.bin $BSS_START $BSS_END
	EOF
}

# Commands that run on until the result word has bit 31, counting floating-point traps.
until_result_commands() {
	cat <<-'EOF'
	delete
	break *SynchronousInterruptHandler
	watch *(unsigned int *)0xF111005C
	set $done = 0
	while $done == 0
	  continue
	  if $pc == (long)&SynchronousInterruptHandler
	    set $traps = $traps + 1
	    printf "trap_esr=%#lx\n", $ESR_EL3
	  else
	    if (*(unsigned int *)0xF111005C & 0x80000000) != 0
	      set $done = 1
	    end
	  end
	end
	delete
	printf "traps=%d\n", $traps
	printf "fpu_status=%d\n", *(unsigned char *)&FPUStatus
	printf "fpu_base_offset=%ld\n", *(unsigned long *)&FPUContextBase - (unsigned long)&FPUContext
	printf "monitor:\n"
	monitor xp /1wx 0xf111005c
	EOF
}

check_reset_and_main() {
	expect "pc at reset" 0xfffc0000 "$(value reset_pc)"
	expect "exception level at reset" 3 "$(value reset_el)"
	[ -n "$(value main_pc)" ] || fail "the core never reached main"
	expect "pc at the stop" "$(value main_addr)" "$(value main_pc)"
	expect "exception level at main" 3 "$(value main_el)"
	expect "DAIF at main (A clear, I and F set, D as at reset)" 0x2c0 "$(value main_daif)"
	local sp
	sp=$(value main_sp)
	if [ -z "$sp" ] || ((sp > 0xFFFFC280 || sp < 0xFFFFA280)); then
		fail "stack pointer at main outside the EL3 stack: $sp"
	fi
	expect VBAR_EL3 0xfffc0000 "$(value VBAR_EL3)"
	expect CPTR_EL3 0x400 "$(value CPTR_EL3)"
	# Bits 5 and 4 of SCR_EL3 are reserved, reading as one.
	expect "SCR_EL3 without its reserved-one bits" 0xC0E "$(hex "$(value SCR_EL3) & ~0x30")"
	expect CNTFRQ_EL0 99999908 "$(value CNTFRQ_EL0)"
	expect TTBR0_EL3 0xfffd0000 "$(value TTBR0_EL3)"
	expect MAIR_EL3 0xbb0400ff44 "$(value MAIR_EL3)"
	expect TCR_EL3 0x80843514 "$(value TCR_EL3)"
	expect "SCTLR_EL3 (MMU, caches, stack alignment check on)" 0x100d "$(value SCTLR_EL3)"
	expect "reset vector base of core 0" 0xfffc0000 "$(value rvbar0)"
	expect "floating-point traps before main" 0 "$(value traps_at_main)"
}

check_console() {
	local want_file=$1
	if ! cmp -s "$want_file" "$work/console.txt"; then
		fail "console differs from what was expected"
		echo "--- expected"; od -c "$want_file" | head -n 40
		echo "--- actual"; od -c "$work/console.txt" | head -n 40
	else
		echo "ok: console text as expected"
	fi
}

check_one_fpu_trap() {
	expect "floating-point traps" 1 "$(value traps)"
	expect "exception class of the trap" 0x7 "$(hex "$(value trap_esr) >> 26 & 0x3F")"
	expect FPUStatus 1 "$(value fpu_status)"
	expect "FPUContextBase - FPUContext (nothing saved)" 0 "$(value fpu_base_offset)"
}

# The result register as the monitor shows it.
monitor_result() { sed -n 's/^00000000f111005c: \(0x[0-9a-f]*\).*/\1/p' "$work/gdb.txt" | tail -n 1; }

case "$case_name" in
empty-batch)
	start_qemu virt,secure=on,virtualization=on,gic-version=3 0x200
	{ at_main_commands ""; until_result_commands; } >"$work/script.gdb"
	run_gdb 120
	check_reset_and_main
	if cmp -s <(head -c $((BSS_END - BSS_START)) /dev/zero) "$work/bss.bin"; then
		echo "ok: .bss reads 0 from $BSS_START to $BSS_END at main"
	else
		fail ".bss is not all zero at main"
	fi
	printf '%s' "$banner" >"$work/want.txt"
	check_console "$work/want.txt"
	check_one_fpu_trap
	expect "result register (monitor)" 0x80000000 "$(monitor_result)"
	;;
keep-zero-data)
	start_qemu virt,secure=on,virtualization=on,gic-version=3 0x0
	at_main_commands "set *(unsigned int *)0xFD5C0090 = 0x1" >"$work/script.gdb"
	run_gdb 120
	check_reset_and_main
	if cmp -s "$work/pattern.bin" "$work/bss.bin"; then
		echo "ok: .bss left as it was"
	else
		fail ".bss was written although the core's bit at 0xFD5C0090 is set"
	fi
	;;
sync-exception)
	start_qemu virt,secure=on,virtualization=on,gic-version=3 0x0
	at_main_commands "" >"$work/script.gdb"
	cat >>"$work/script.gdb" <<-'EOF'
	delete
	# The word after the reset entry is filler of the vector table: an undefined instruction.
	set $pc = 0xFFFC0004
	break *'Hal_SyncErrorHandler(void*)'
	continue
	printf "stop_pc=%#lx\n", $pc
	printf "handler_pc=%#lx\n", (long)&'Hal_SyncErrorHandler(void*)'
	printf "esr_class=%#lx\n", ($ESR_EL3 >> 26) & 0x3F
	printf "elr=%#lx\n", $ELR_EL3
	delete
	stepi 50
	printf "after_pc=%#lx\n", $pc
	printf "park_pc=%#lx\n", (long)&'Cpu_LoopForever(char const*, char const*, int)'
	EOF
	run_gdb 120
	expect "where the exception ends" "$(value handler_pc)" "$(value stop_pc)"
	expect "exception class (unknown reason)" 0x0 "$(hex "$(value esr_class)")"
	expect "return address of the exception" 0xfffc0004 "$(value elr)"
	# The default handler parks the core in Cpu_LoopForever, a branch to itself.
	after=$(value after_pc)
	if [ -z "$after" ] || ((after < $(value park_pc) || after >= $(value park_pc) + 16)); then
		fail "the default handler did not park the core (pc $after after 50 steps)"
	else
		echo "ok: the core stays parked where the default handler put it"
	fi
	;;
el2 | el1)
	if [ "$case_name" == el2 ]; then machine=virt,secure=off,virtualization=on,gic-version=3; level=2; else
		machine=virt,secure=off,virtualization=off,gic-version=3; level=1; fi
	start_qemu "$machine" 0x200
	cat >"$work/script.gdb" <<-'EOF'
	printf "reset_el=%d\n", ($cpsr >> 2) & 3
	break *error
	break *'main()'
	continue
	printf "stop_pc=%#lx\n", $pc
	printf "error_pc=%#lx\n", (long)&error
	printf "rvbar0=%#lx\n", *(unsigned long *)0xFD5C0040
	EOF
	run_gdb 90
	expect "exception level at reset" "$level" "$(value reset_el)"
	expect "where the core stops" "$(value error_pc)" "$(value stop_pc)"
	expect "reset vector base of core 0 (untouched)" 0 "$(value rvbar0)"
	: >"$work/want.txt"
	check_console "$work/want.txt"
	;;
kentra-clocks)
	start_qemu virt,secure=on,virtualization=on,gic-version=3 0x5
	{ at_main_commands ""; until_result_commands; } >"$work/script.gdb"
	run_gdb 240
	check_reset_and_main
	check_one_fpu_trap
	result=$(monitor_result)
	[ -n "$result" ] || result=0x0
	dots=$(printf '.%.0s' $(seq 56))
	verdict() { if (($1)); then echo FAILED!!; else echo PASSED!!; fi; }
	clocks=$(verdict "result & 0x1")
	kentra=$(verdict "result & 0x4")
	expect "result register (monitor): bit 31 and only test bits 0 and 2" 0x80000000 "$(hex "$result & ~0x5")"
	# Each test's own report lies between its banner and its verdict line; the rest is exact.
	console=$(cat "$work/console.txt"; echo .)
	console=${console%.}
	for name in Clocks Kentra; do
		v=$clocks
		[ $name == Kentra ] && v=$kentra
		head=$'\n\r\n\r'"   **          QMB512 - $name Test            **"$'\r\n'"$dots"$'\n\r\n\r'
		tail=$'\n\r'"$name Test $v"$'\r\n'"$dots"$'\r\n'
		[[ "$console" == *"$head"* ]] && echo "ok: $name banner" || fail "$name banner missing"
		[[ "$console" == *"$tail"* ]] && echo "ok: $name verdict line: $name Test $v" ||
			fail "$name verdict line \"$name Test $v\" missing"
	done
	[[ "$console" == "$banner"$'\n\r\n\r'"   **          QMB512 - Clocks Test"* ]] && echo "ok: start banner, then Clocks" ||
		fail "the console does not start with the start banner followed by the Clocks banner"
	if [ $failures -ne 0 ]; then echo "--- console"; cat -A "$work/console.txt" | head -n 80; fi
	;;
*)
	echo "unknown case $case_name" >&2
	exit 2
	;;
esac

if [ $failures -ne 0 ]; then
	echo "$case_name: $failures check(s) failed; gdb said:"
	tail -n 40 "$work/gdb.txt"
	exit 1
fi
echo "$case_name: passed"
