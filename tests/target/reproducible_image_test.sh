#!/usr/bin/env bash
# The board image does not depend on where the checkout lies: the sources that build it are
# copied to another path (of another length, so that a path left in the image would shift
# every byte after it), the image is built there as a developer would build it, and its .bin
# must equal the one of this build byte for byte and hold no trace of either path.
#
#   reproducible_image_test.sh SOURCE-DIR IMAGE.bin
#
# Only the board image itself is built in the copy, so the test costs one small target build.
set -euo pipefail

src=${1:?source directory}
bin=${2:?image}
[ -f "$bin" ] || { echo "no image at $bin" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/another/checkout/of/qmb512
mkdir -p "$copy"
# What the target build reads: the build description, the board files, the firmware sources
# and the size report it runs after each link.
for part in CMakeLists.txt CMakePresets.json cmake board src libsrc tools/image-report.sh; do
	mkdir -p "$copy/$(dirname "$part")"
	cp -R "$src/$part" "$copy/$part"
done

(cd "$copy" && cmake --preset target >/dev/null && cmake --build --preset target -j 4 --target qmb512-boardtest >/dev/null)

failures=0
if cmp "$bin" "$copy/build/target/qmb512-boardtest.bin"; then
	echo "ok: the images built at $src and at $copy are identical"
else
	echo "FAIL: the images built at $src and at $copy differ"
	failures=1
fi
for dir in "$src" "$copy"; do
	if grep -qF "$dir" "$bin" "$copy/build/target/qmb512-boardtest.bin"; then
		echo "FAIL: an image names the checkout $dir"
		failures=1
	fi
done
exit "$failures"
