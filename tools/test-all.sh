#!/usr/bin/env bash
# Builds everything (host, host under the sanitizers, board image) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
for preset in host host-asan target; do
	cmake --preset "$preset" >/dev/null
	cmake --build --preset "$preset" -j "$jobs"
done
for preset in host host-asan; do
	ctest --preset "$preset" -j "$jobs"
done
