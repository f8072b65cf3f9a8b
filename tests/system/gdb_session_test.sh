#!/usr/bin/env bash
# gdb-multiarch in batch mode against qmb512-vboard --image --gdb, as a developer uses it.
#
#   gdb_session_test.sh VBOARD IMAGE.elf SOURCE-DIR
#
# 1. On a unix socket, the core held at its first instruction: a breakpoint at a test's
#    function by symbol and one at a source line, registers, arguments and a local variable,
#    next and stepi, a watchpoint on a DRAM word the DRAM test writes (it stops at the store
#    and gdb shows the old and new value), the monitor commands, an interrupt (SIGINT to gdb,
#    as Ctrl-C) while a watchpoint slows the run, a continue to a later test, and detach: the
#    run goes on to its end, and its console equals a run without gdb byte for byte, its exit
#    status too.
# 2. On a TCP port the system chooses: a word of DRAM written between the DRAM test's fill
#    and its check shows up as the error line and the failed result it must give.
# 3. A count written into a test's code, which reaches none of the engine's hooks: a client
#    that connects while the core spins there finds it halted in it at once.
# 4. A run that reaches its time limit (SIGALRM, which gdb lets pass unless told to stop for
#    it): a SIGTERM to qmb512-vboard while gdb looks at that end leaves the run's end and exit
#    status as they are.
# 5. A run that finishes with exit status 3 (a requested test did not run): gdb hears the
#    program exited with that code.
# KEEP=1 keeps the work directory (both sessions' gdb output and consoles) for a look.
set -uo pipefail

vboard=${1:?vboard}
image=${2:?image}
src=${3:?source directory}
if ! command -v gdb-multiarch >/dev/null; then
	echo "skipped: no gdb-multiarch (tools/install-deps.sh installs it)"
	exit 77
fi
if [ ! -f "$image" ]; then
	[ -n "${QMB_REQUIRE_IMAGE:-}" ] && { echo "FAIL: no board image at $image"; exit 1; }
	echo "skipped, no board image at $image"
	exit 77
fi

work=$(mktemp -d)
vboard_pid=
gdb_pid=
cleanup() {
	[ -n "$gdb_pid" ] && kill "$gdb_pid" 2>/dev/null
	[ -n "$vboard_pid" ] && kill "$vboard_pid" 2>/dev/null
	[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}
# expect_line FILE TEXT: FILE has a line holding TEXT.
expect_line() {
	if grep -qF -- "$2" "$1"; then
		echo "ok: $(basename "$1") has: $2"
	else
		fail "$(basename "$1") lacks: $2"
	fi
}
# wait_for FILE TEXT SECONDS
wait_for() {
	for _ in $(seq $((10 * $3))); do
		grep -qF -- "$2" "$1" 2>/dev/null && return 0
		sleep 0.1
	done
	return 1
}
# start_run N OPTION...: qmb512-vboard with the image and OPTIONS on a unix socket of its own,
# the core held at its first instruction, its output in runN.out and runN.err; sets sock and
# vboard_pid.
start_run() {
	local n=$1
	shift
	sock=$work/gdb$n.sock
	"$vboard" --image "$image" "$@" --gdb "unix:$sock" --gdb-wait >"$work/run$n.out" 2>"$work/run$n.err" &
	vboard_pid=$!
	wait_for "$work/run$n.err" "gdb: listening on unix:$sock" 10 || fail "no listening line: $(cat "$work/run$n.err")"
}
# gdb_batch SCRIPT OUT: gdb from the source directory, where the image's file names lead.
gdb_batch() {
	cd "$src" && exec timeout --foreground 300 gdb-multiarch -nx -batch -x "$1" "$image" >"$2" 2>&1
}

# The run without a debugger.
"$vboard" --image "$image" --request 0x1FF >"$work/plain.out" 2>"$work/plain.err"
plain_status=$?

# --- 1. unix socket, held at the first instruction ---------------------------------------
start_run 1 --request 0x1FF
cat >"$work/session1.gdb" <<EOF
set pagination off
set confirm off
target remote $sock
info registers pc
break kentra_test
continue
info registers pc sp
delete
break src/dram.cpp:69
continue
info args
info locals
next
stepi
x/i \$pc
delete
watch *(unsigned int *)0xF0100
continue
x/i \$pc
print/x \$x8
delete
monitor stop
monitor time
monitor board
watch *(unsigned int *)&_heap_start
shell touch $work/continuing
continue
monitor stop
delete
break leds_test
continue
delete
detach
EOF
(gdb_batch "$work/session1.gdb" "$work/session1.txt") &
gdb_pid=$!
# The watchpoint on a word nothing touches keeps the run slow (every instruction looked at)
# until the interrupt comes.
for _ in $(seq 2400); do
	[ -e "$work/continuing" ] && break
	sleep 0.1
done
sleep 1
kill -INT "$gdb_pid" # Ctrl-C at gdb (timeout passes it on once): it sends the interrupt to the server
wait "$gdb_pid"
gdb_pid=
wait "$vboard_pid"
run1_status=$?
vboard_pid=
out=$work/session1.txt
expect_line "$out" "_vector_table"
expect_line "$out" "Breakpoint 1, kentra_test () at ./src/kentra.cpp"
expect_line "$out" "<kentra_test()"
expect_line "$out" "Breakpoint 2, (anonymous namespace)::FillAndCheck (StartAdr=StartAdr@entry=983040, EndAdr=EndAdr@entry=8388608, Value=0"
expect_line "$out" "Error = 0"
expect_line "$out" "70		SweepWrite(StartAdr, EndAdr, Value);"
expect_line "$out" "Hardware watchpoint 3: *(unsigned int *)0xF0100"
expect_line "$out" "Old value = 0"
expect_line "$out" "New value = 4294967295"
expect_line "$out" "\$1 = 0xf0104"
expect_line "$out" "virtual time "
expect_line "$out" "LEDs 0[ ] 1[ ] 2[ ] 3[ ]  SW4 up  SW5 up"
expect_line "$out" "Program received signal SIGINT, Interrupt."
expect_line "$out" "interrupted at "
expect_line "$out" "Breakpoint 5, leds_test () at ./src/leds.cpp"
expect_line "$out" "[Inferior 1 (Remote target) detached]"
if grep -qE "^(Remote|.*Error in sourced)" "$out"; then
	fail "gdb reported an error: $(grep -E "^(Remote|.*Error in sourced)" "$out")"
fi
expect_line "$work/run1.err" "gdb: client detached: the run goes on"
if cmp -s "$work/plain.out" "$work/run1.out"; then
	echo "ok: the debugged run's console equals the plain run's ($(wc -c <"$work/plain.out") bytes)"
else
	fail "the debugged run's console differs: $(cmp "$work/plain.out" "$work/run1.out")"
fi
[ "$run1_status" = "$plain_status" ] && echo "ok: exit status $run1_status as without gdb" ||
	fail "exit status $run1_status, without gdb $plain_status"

# --- 2. TCP port chosen by the system, a write that changes the test's course ---------------
"$vboard" --image "$image" --request 0x8 --gdb tcp:0 --gdb-wait >"$work/run2.out" 2>"$work/run2.err" &
vboard_pid=$!
wait_for "$work/run2.err" "gdb: listening on tcp:127.0.0.1:" 10 || fail "no listening line: $(cat "$work/run2.err")"
port=$(sed -n 's/.*gdb: listening on tcp:127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/run2.err")
cat >"$work/session2.gdb" <<EOF
set pagination off
set confirm off
target remote 127.0.0.1:$port
break src/dram.cpp:71
continue
print Value
set {unsigned int}0xF0200 = 0x5A5A5A5A
print/x *(unsigned int *)0xF0200
delete
continue
EOF
(gdb_batch "$work/session2.gdb" "$work/session2.txt")
wait "$vboard_pid"
run2_status=$?
vboard_pid=
out=$work/session2.txt
expect_line "$out" "\$1 = 0"
expect_line "$out" "\$2 = 0x5a5a5a5a"
expect_line "$out" "qmb512-vboard: batch 1: request 0x00000008, result 0x80000008"
expect_line "$out" "exited with code 01"
expect_line "$work/run2.out" "TEST0 - ERROR #1: Address = 0x000F0200, Data Expected was 0x00000000, Data Received was 0x5A5A5A5A"
[ "$(grep -c "ERROR #" "$work/run2.out")" = 1 ] && echo "ok: one error, the written word's" ||
	fail "errors other than the written word's: $(grep "ERROR #" "$work/run2.out" | head -3)"
[ "$run2_status" = 1 ] && echo "ok: exit status 1 (a test failed)" || fail "exit status $run2_status, not 1"

# --- 3. a client that connects to a core spinning where no hook of the engine's reaches ------
start_run 3 --request 0x4
# add x1, x1, #1 and b .-4 after the test's first instruction: the core spins there, with
# no client, until one connects (or for an hour of virtual time).
cat >"$work/session3a.gdb" <<EOF
set pagination off
set confirm off
target remote $sock
hbreak kentra_test
continue
set {unsigned int}(\$pc + 4) = 0x91000421
set {unsigned int}(\$pc + 8) = 0x17ffffff
delete
detach
EOF
(gdb_batch "$work/session3a.gdb" "$work/session3a.txt")
cat >"$work/session3b.gdb" <<EOF
set pagination off
set confirm off
target remote $sock
info symbol \$pc
monitor stop
kill
EOF
# A core that never halts for the client spins on: gdb gives up, and the run is ended.
(cd "$src" && timeout --foreground 60 gdb-multiarch -nx -batch -x "$work/session3b.gdb" "$image" >"$work/session3b.txt" 2>&1) ||
	kill "$vboard_pid"
wait "$vboard_pid"
run3_status=$?
vboard_pid=
out=$work/session3b.txt
expect_line "$out" "in kentra_test () at ./src/kentra.cpp"
expect_line "$out" "kentra_test() + "
expect_line "$out" "interrupted at kentra_test"
expect_line "$work/run3.err" "(interrupted): ended by the debugger (kill)"
[ "$run3_status" = 2 ] && echo "ok: exit status 2 (killed)" || fail "exit status $run3_status, not 2"

# --- 4. a signal while gdb looks at the run's end --------------------------------------------
start_run 4 --request 0x1FF --max-time 0.5
cat >"$work/session4.gdb" <<EOF
set pagination off
set confirm off
target remote $sock
handle SIGALRM stop print
continue
shell kill -TERM $vboard_pid
shell sleep 1
maintenance flush register-cache
info registers pc
EOF
(gdb_batch "$work/session4.gdb" "$work/session4.txt")
wait "$vboard_pid"
run4_status=$?
vboard_pid=
out=$work/session4.txt
expect_line "$out" "Program received signal SIGALRM"
expect_line "$out" "virtual time limit of 0.500000 s reached"
grep -qE "Remote connection closed|Target disconnected" "$out" && echo "ok: gdb lost the connection after the signal" ||
	fail "gdb kept its connection after the signal"
expect_line "$work/run4.err" "gdb: the look at the run's end was cut short by a signal"
expect_line "$work/run4.err" "(time limit): virtual time limit of 0.500000 s reached"
[ "$run4_status" = 2 ] && echo "ok: exit status 2 (the time limit): the signal after the end changed nothing" ||
	fail "exit status $run4_status, not 2"

# --- 5. the exit status gdb hears is the process's -------------------------------------------
start_run 5 --scenario "$src/scenarios/request_replaced_before_read.toml"
printf 'target remote %s\ncontinue\n' "$sock" >"$work/session5.gdb"
(gdb_batch "$work/session5.gdb" "$work/session5.txt")
wait "$vboard_pid"
run5_status=$?
vboard_pid=
expect_line "$work/session5.txt" "exited with code 03"
[ "$run5_status" = 3 ] && echo "ok: exit status 3, as gdb heard" || fail "exit status $run5_status, not 3"

if [ "$failures" -ne 0 ]; then
	echo "$failures check(s) failed; gdb said:"
	cat "$work"/session*.txt
	echo "qmb512-vboard said:"
	cat "$work"/run*.err
	exit 1
fi
echo "all checks passed"
