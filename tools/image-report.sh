#!/usr/bin/env bash
# Size report of a linked board image: each region of on-chip memory against its room, and the
# worst-case depth of the EL3 stack.
#
#   image-report.sh IMAGE.elf OBJECT-DIR
#
# The stack depth comes from the compiler's per-function frame sizes (the .su files that
# -fstack-usage writes next to the objects under OBJECT-DIR) and the call graph read from the
# disassembly: direct calls and tail calls by name; an indirect call may reach any function
# whose address the image's data holds (the test table, the exception handler table) and any
# board test's entry point.
set -euo pipefail

elf=${1:?image}
objdir=${2:?object directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

llvm-nm -S "$elf" | awk 'NF == 4 { print $4, $1, $2 } NF == 3 { print $3, $1, 0 }' >"$work/symbols"
sym() { awk -v n="$1" '$1 == n { print "0x" $2; exit }' "$work/symbols"; }
size() { awk -v n="$1" '$1 == n { print "0x" $3; exit }' "$work/symbols"; }

row() { # NAME START USED ROOM
	local pct=$(($3 * 100 / $4))
	printf '  %-28s 0x%08X %8d of %8d bytes (%3d%%)%s\n' "$1" "$2" "$3" "$4" "$pct" \
		"$( (($3 > $4)) && echo '  OVER' || true)"
}

code=$(sym __code_start)
echo "$(basename "$elf"): regions of on-chip memory"
row "code and read-only data" "$code" $(($(sym __code_end) - code)) $(($(sym __data_start) - code))
row "data" "$(sym __data_start)" $(($(sym __data_end) - $(sym __data_start))) $(($(sym __mmu_l0_start) - $(sym __data_start)))
row "MMUTableL0" "$(sym MMUTableL0)" "$(size MMUTableL0)" 0x100
row "MMUTableL1" "$(sym MMUTableL1)" "$(size MMUTableL1)" 0x20000
row "MMUTableL2" "$(sym MMUTableL2)" "$(size MMUTableL2)" 0x5000
row "zero-initialised data" "$(sym __bss_start__)" $(($(sym __bss_used_end) - $(sym __bss_start__))) \
	$(($(sym __bss_end__) - $(sym __bss_start__)))
row "heap (unused)" "$(sym _heap_start)" 0 $(($(sym _heap_end) - $(sym _heap_start)))

# Frame sizes: "file:line:col:name<TAB>bytes<TAB>qualifier".
cat $(find "$objdir" -name '*.su') 2>/dev/null | awk -F'\t' '{
	n = split($1, p, ":"); print p[n], $2, $3 }' >"$work/frames"

# Function starts, and the words of the data sections that hold one of them.
llvm-nm --defined-only "$elf" | awk 'toupper($2) == "T" { print $1, $3 }' >"$work/functions"
for s in .rodata .data; do
	start=$(llvm-readelf -S "$elf" | awk -v s="$s" '$2 == s { print $4 }')
	[ -n "$start" ] || continue
	llvm-objcopy -O binary --only-section="$s" "$elf" "$work/section.bin"
	skip=$(((8 - 0x$start % 8) % 8))
	od -An -v -tx8 -j "$skip" "$work/section.bin" | tr -s ' ' '\n' | sed '/^$/d'
done | awk 'NR == FNR { f[$1] = $2; next } ($1 in f) { print f[$1] }' "$work/functions" - >"$work/indirect"
# The board tests' entry points, which the runner calls through its table once they are in it.
awk '$2 ~ /^_Z[0-9]+[a-z_]+_testv$/ { print $2 }' "$work/functions" >>"$work/indirect"
sort -u -o "$work/indirect" "$work/indirect"

llvm-objdump -d --no-show-raw-insn "$elf" >"$work/disassembly"

awk -v frames="$work/frames" -v indirect="$work/indirect" -v stack=$(($(sym _el3_stack_end))) \
	-v room=$(($(sym __el3_stack) - $(sym _el3_stack_end))) '
function depth(f,    d, best, i, c, n, parts) {
	if (f in done) return done[f]
	if (f in active) { recursive = recursive " " f; return 0 }
	active[f] = 1
	best = 0
	n = split(calls[f], parts, " ")
	for (i = 1; i <= n; i++) {
		c = parts[i]
		if (c == "*") { for (t in targets) { d = depth(t); if (d > best) { best = d; via[f] = t } } }
		else { d = depth(c); if (d > best) { best = d; via[f] = c } }
	}
	delete active[f]
	if (!(f in frame)) unknown[f] = 1
	done[f] = frame[f] + best
	return done[f]
}
function chain(f,    s) {
	s = f " (" frame[f] + 0 ")"
	while (f in via) { f = via[f]; s = s " > " f " (" frame[f] + 0 ")" }
	return s
}
BEGIN {
	while ((getline line < frames) > 0) {
		split(line, p, " ")
		frame[p[1]] = p[2]
		if (p[3] != "static") dynamic = dynamic " " p[1]
	}
	while ((getline line < indirect) > 0) targets[line] = 1
}
/^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3); delete loaded; next }
fn != "" && ($2 == "bl" || $2 == "b") && $4 ~ /^<[^+]*>$/ {
	c = substr($4, 2, length($4) - 2)
	if (c != fn) calls[fn] = calls[fn] " " c
}
# An indirect call, or an indirect tail call through a pointer loaded from memory (a branch
# through a computed address is a jump table inside the function).
fn != "" && ($2 == "blr" || ($2 == "br" && ($3 in loaded))) { calls[fn] = calls[fn] " *" }
fn != "" && $3 ~ /^x[0-9]+,$/ { r = substr($3, 1, length($3) - 1); if ($2 == "ldr") loaded[r] = 1; else delete loaded[r] }
END {
	# The exception entries push eleven register pairs (176 bytes); IRQ and FIQ also push
	# CPTR_EL3, ELR_EL3 and SPSR_EL3 (32 more), but they stay masked for the whole run.
	frame["SynchronousInterruptHandler"] = 176
	frame["SErrorInterruptHandler"] = 176
	frame["IRQInterruptHandler"] = 208
	frame["FIQInterruptHandler"] = 208
	run = depth("_startup")
	sync = depth("SynchronousInterruptHandler"); serr = depth("SErrorInterruptHandler")
	exc = sync > serr ? sync : serr
	printf "  %-28s 0x%08X %8d of %8d bytes (%3d%%)%s\n", "EL3 stack (worst case)", stack, \
		run + exc, room, (run + exc) * 100 / room, (run + exc > room ? "  OVER" : "")
	print "    deepest run:        " run " bytes: " chain("_startup")
	print "    deepest exception:  " exc " bytes on top: " chain(sync >= serr ? "SynchronousInterruptHandler" : "SErrorInterruptHandler")
	if (recursive != "") print "    recursion (depth unbounded) through:" recursive
	if (dynamic != "") print "    frames of dynamic size:" dynamic
	for (f in unknown) if (f != "_startup") u = u " " f
	if (u != "") print "    no frame size known (taken as 0):" u
}' "$work/disassembly" | llvm-cxxfilt
echo "  stacks of lower levels      0x$(printf '%08X' "$(sym __el3_stack)") reserved, not used"
