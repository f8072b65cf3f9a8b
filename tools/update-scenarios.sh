#!/usr/bin/env bash
# Rewrites the expected console text and report of every scenario (or of those named) from a
# run of build/host/qmb512-vboard. Review the changes with git diff before committing them.
#   tools/update-scenarios.sh [scenarios/NAME.toml]...
set -euo pipefail
cd "$(dirname "$0")/.."

vboard=build/host/qmb512-vboard
[ -x "$vboard" ] || { echo "update-scenarios: build the host preset first" >&2; exit 1; }
if [ $# -eq 0 ]; then
	set -- scenarios/*.toml
fi
for scenario in "$@"; do
	cmake -DVBOARD="$vboard" -DSCENARIO="$scenario" -DWORK=build/host/scenarios -DUPDATE=1 \
		-P tests/system/run_scenario.cmake
done
