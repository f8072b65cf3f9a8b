#!/usr/bin/env bash
# Who may touch the board's time and direct window. The timebase (vboard/core/timebase.h)
# owns them; its state is the global g_seam only so that the host engine's inline fast path
# reaches it, so only the timebase and vboard/engines/host/ may name it. The board's core
# depends on none of its engines: nothing under vboard/core/ includes a header of
# vboard/engines/. Prints every file that breaks a rule and exits 1.
#   ownership_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

code=(--include='*.h' --include='*.cpp' --include='*.S' --include='*.cmake' --include='CMakeLists.txt')
dirs=(src libsrc board vboard tests bench cmake CMakeLists.txt)
failed=0

# The rule must still mean something: the owner names the global.
if ! grep -qw g_seam vboard/core/timebase.h; then
	echo "vboard/core/timebase.h no longer names g_seam: this check needs the global's new name"
	exit 1
fi

while IFS= read -r file; do
	case "$file" in
	vboard/core/timebase.h | vboard/engines/host/*) ;;
	*)
		echo "$file names g_seam: go through the board (Board::timebase(), Board::charge, ...)"
		failed=1
		;;
	esac
done < <(grep -rlw "${code[@]}" g_seam "${dirs[@]}" || true)

# The host engine's headers, found by name whatever the include path.
engine_headers='engines/|"(seams|seam_state|seam_bus|seam_counter|seam_cpu|host_board)\.h"'
while IFS= read -r line; do
	echo "$line: the board's core includes a header of an engine"
	failed=1
done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]?($engine_headers)" vboard/core || true)

exit "$failed"
