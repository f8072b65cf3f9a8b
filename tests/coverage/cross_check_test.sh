#!/usr/bin/env bash
# One scenario on both engines (qmb512-coverage cross-check): the firmware lines that one
# reaches and the other not. Skipped (77) without a board image unless QMB_REQUIRE_IMAGE is set.
set -euo pipefail
coverage=$1
image=$2
scenario=$3
if [ ! -f "$image" ]; then
	[ -z "${QMB_REQUIRE_IMAGE:-}" ] || { echo "no board image at $image"; exit 1; }
	echo "skipped, no board image at $image"
	exit 77
fi
exec "$coverage" cross-check --image "$image" "$scenario"
