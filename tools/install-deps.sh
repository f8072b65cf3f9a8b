#!/usr/bin/env bash
# Installs the Debian packages that the builds, the tests and the tools need, with apt-get as
# root (through sudo when run by another user). Packages already present are left alone, so a
# second run does nothing.
set -euo pipefail

packages=(
	cmake ninja-build g++ pkg-config           # host build
	clang lld llvm                             # board image (clang, ld.lld, llvm-objcopy)
	libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
	libtomlplusplus-dev                        # scenario files of the virtual board (CMake config tomlplusplus)
	jq libxml2-utils                           # tests read the JSON and XML reports back with real parsers
	time                                       # tools/timed-run.sh: peak memory of a run
	qemu-system-arm gdb-multiarch              # boot test of the board image under an emulator; gdb for --gdb and its test
	tmux                                       # terminal test of the interactive operator
	python3-serial ser2net                     # console clients (pyserial) and a networked serial server, for the console tests
	libunicorn-dev                             # CPU emulation library: the board image on the virtual board
	parallel                                   # GNU parallel: fault-coverage shards spread over processes or machines
	chromium                                   # headless browser: the tests of the HTML pages the tools write
	libdw-dev                                  # elfutils' DWARF reader: the board image's line table, for its code coverage
	lcov                                       # genhtml: the HTML report of the firmware's code coverage
	libclang-rt-dev                            # clang's profile runtime: the host-coverage preset's instrumented firmware
)

missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
	if ! command -v sudo >/dev/null; then
		echo "install-deps: run as root to install: ${missing[*]}" >&2
		exit 1
	fi
	as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
