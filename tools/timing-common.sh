# What the timing scripts share, sourced by them (not run): their arguments [RUNS] [-- OPTION...],
# the checks that what they run is there, a scratch folder removed at exit, and the median of
# the numbers on standard input.
#   timing_setup NAME DEFAULT_RUNS "$@"   sets runs, options (default: --request 0x1FF) and
#                                         scratch; vboard names qmb512-vboard
timing_setup() {
	local name=$1
	runs=$2
	shift 2
	if [ $# -gt 0 ] && [ "$1" != "--" ]; then
		runs=$1
		shift
	fi
	[ "${1:-}" = "--" ] && shift
	options=("$@")
	[ ${#options[@]} -eq 0 ] && options=(--request 0x1FF)
	[ -x "$vboard" ] || { echo "$name: build the host preset first ($vboard)" >&2; exit 1; }
	[ -x /usr/bin/time ] || { echo "$name: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
	scratch=$(mktemp -d)
	trap 'rm -rf "$scratch"' EXIT
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
