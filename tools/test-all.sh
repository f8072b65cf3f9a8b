#!/usr/bin/env bash
# Builds everything (host, host under the sanitizers, host instrumented for code coverage,
# board image) and runs every test, the boot tests of the image under QEMU among them.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
for preset in host host-asan host-coverage target; do
	cmake --preset "$preset" >/dev/null
	cmake --build --preset "$preset" -j "$jobs"
done
# The image tests of the host builds read the board image just built: here it must be there.
export QMB_REQUIRE_IMAGE=1
for preset in host host-asan host-coverage target; do
	ctest --preset "$preset" -j "$jobs"
done
