#!/usr/bin/env bash
# The interactive operator in a real terminal: a detached tmux session runs qmb512-vboard with
# the push-button and DIP-switch tests, the keys go in with send-keys, and the screen is read
# with capture-pane. Checks the status rows (LEDs, buttons, switches), the effect of each key on the
# tests, the console bytes on standard output, and that the terminal is put back both at the
# end of the run and after Ctrl-C, which ends the run with its closing line. Exit 77
# (skipped) only when tmux is missing.
#   interactive_tmux_test.sh QMB512-VBOARD
set -euo pipefail

vboard=$1
if ! command -v tmux >/dev/null; then
	echo "tmux is not installed: skipped"
	exit 77
fi

work=$(mktemp -d)
# Each run of the board gets a tmux server of its own: a new session on the socket of a server
# that is still shutting down fails with "server exited unexpectedly".
sessions=0
sock=$work/tmux-0.sock
trap 'for s in "$work"/tmux-*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done; rm -rf "$work"' EXIT

tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t board; }
fail() {
	echo "FAIL: $*"
	echo "--- screen:"
	screen || true
	exit 1
}
# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
	local deadline=$((SECONDS + ${2:-20}))
	until screen | grep -qF -- "$1"; do
		[ $SECONDS -lt $deadline ] || fail "the screen never showed '$1'"
		sleep 0.05
	done
}
# wait_file FILE: until the run in the pane has written FILE.
wait_file() {
	local deadline=$((SECONDS + 30))
	until [ -s "$1" ]; do
		[ $SECONDS -lt $deadline ] || fail "$1 never written"
		sleep 0.05
	done
}
key() {
	tm send-keys -t board "$1"
	wait_for "$2"
}
# start STDOUT: runs the board in a new session; what it prints goes to STDOUT (or the pane).
start() {
	local out=${1:+>$1}
	rm -f "$work/status" "$work/stty"
	sessions=$((sessions + 1))
	sock=$work/tmux-$sessions.sock
	tm new-session -d -s board -x 132 -y 30 \
		"cd '$work'; trap 'echo interrupted' INT; '$vboard' --operator interactive --request 0x180 $out 2>err; echo \"exit \$?\" >status; stty -a >stty; sleep 600"
}
check_terminal_restored() {
	wait_file "$work/stty"
	# "icanon" and "echo" as words of their own: "-icanon" and "-echo" say they are off.
	local flags
	flags=$(tr -s ' ;\n' '\n' <"$work/stty" | grep -xE -- '-?(icanon|echo)' | tr '\n' ' ')
	[ "$flags" = "icanon echo " ] || fail "terminal left with $flags"
}

# A whole batch answered from the keyboard, the console on standard output going to a file (so
# the console text the screen shows is the display's copy).
start "$work/console"
wait_for "Press SW4 button"
wait_for "LEDs 0[ ] 1[ ] 2[ ] 3[ ]  SW4 up  SW5 up  DIP 0:off 1:off 2:off 3:off"
key 5 "SW5 down" # SW5 is no answer to the SW4 prompt
key 5 "SW5 up"
key 4 "SW4 down"
screen | grep -qF "Read button OK" && fail "a press counted before its release"
key 4 "Read button OK"
wait_for "Press SW5 button"
key 5 "SW5 down"
key 5 "SW5 up"
wait_for "Press any button"
key 4 "SW4 down"
key 4 "SW4 up"
wait_for "DIP switches read timeout"
# The LEDs blink while the switches wait: the status row shows them live.
wait_for "LEDs 0[*] 1[*] 2[*] 3[*]" 5
wait_for "LEDs 0[ ] 1[ ] 2[ ] 3[ ]" 5
for n in 0 1 2; do tm send-keys -t board $n; done
key 3 "DIP 0:on 1:on 2:on 3:on"
for n in 0 1 2; do tm send-keys -t board $n; done
key 3 "DIP 0:off 1:off 2:off 3:off"
wait_file "$work/status"
[ "$(cat "$work/status")" = "exit 0" ] || fail "$(cat "$work/status"); standard error: $(cat "$work/err")"
grep -qF "request 0x00000180, result 0x80000000" "$work/err" || fail "standard error: $(cat "$work/err")"
grep -qF ": Buttons passed, DIP Switches passed" "$work/err" || fail "standard error: $(cat "$work/err")"
[ "$(grep -c "Read button OK" "$work/console")" = 3 ] || fail "console: $(cat "$work/console")"
if LC_ALL=C grep -q $'\033' "$work/console"; then
	fail "the display leaked into standard output"
fi
check_terminal_restored
tm kill-server

# Ctrl-C in the middle of a test, the console on the terminal: the run ends where it is, with
# its closing line, and the terminal is as it was.
start ""
wait_for "Press SW4 button"
wait_for "SW4 up"
tm send-keys -t board C-c
wait_file "$work/status"
[ "$(cat "$work/status")" = "exit 130" ] || fail "after Ctrl-C: $(cat "$work/status")"
grep -qF "(interrupted): ended by SIGINT, in Buttons of batch 1" "$work/err" || fail "standard error: $(cat "$work/err")"
check_terminal_restored
screen | grep -qF "SW4 up" && fail "the status rows stayed on the screen"
echo "interactive operator: keys, display and terminal as expected"
