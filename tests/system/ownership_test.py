#!/usr/bin/env python3
"""Who may touch the board's time and direct window, and what the board's core depends on.

The timebase (vboard/core/timebase.h) owns virtual time and the direct window; its state is
the global g_seam only so that the host engine's inline fast path reaches it, so only the
timebase and vboard/engines/host/ may name it. The board's core depends on none of its
engines: no file under vboard/core/ includes a header of vboard/engines/, directly or through
other headers (the firmware's platform headers end in the seams of the build they are
compiled for). Includes are followed as the host build finds them. Prints every file that
breaks a rule and exits 1.
    ownership_test.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1]).resolve()
CODE = {".h", ".cpp", ".S", ".cmake"}
TREES = ["src", "libsrc", "board", "vboard", "tests", "bench", "cmake"]
OWNER = "vboard/core/timebase.h"
ENGINES = "vboard/engines/"
HOST_ENGINE = "vboard/engines/host/"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# The host build's include path (cmake/host.cmake), after the including file's own folder.
SEARCH = [ROOT / "board", ROOT / "src", *sorted(d for d in (ROOT / "libsrc").iterdir() if d.is_dir()),
          ROOT / HOST_ENGINE, ROOT / "vboard", ROOT]


def rel(path):
    return path.relative_to(ROOT).as_posix()


def code_files():
    yield ROOT / "CMakeLists.txt"
    for tree in TREES:
        yield from (p for p in (ROOT / tree).rglob("*") if p.suffix in CODE and p.is_file())


def resolve(name, including):
    for folder in [including.parent, *SEARCH]:
        candidate = folder / name
        if candidate.is_file():
            return candidate.resolve()
    return None  # a system header, or one the build generates


def reaches_engine(path, seen):
    """The chain of includes from path into an engine's folder, or None."""
    if rel(path).startswith(ENGINES):
        return [rel(path)]
    if path in seen:
        return seen[path]
    seen[path] = None  # an include cycle adds nothing
    for name in INCLUDE.findall(path.read_text(errors="replace")):
        target = resolve(name, path)
        if target is not None:
            chain = reaches_engine(target, seen)
            if chain is not None:
                seen[path] = [rel(path), *chain]
                break
    return seen[path]


def main():
    failed = False
    owner = (ROOT / OWNER).read_text()
    if not re.search(r"\bg_seam\b", owner):
        print(f"{OWNER} no longer names g_seam: this check needs the global's new name")
        return 1
    for path in code_files():
        name = rel(path)
        if name == OWNER or name.startswith(HOST_ENGINE) or name == "tests/system/ownership_test.py":
            continue
        if re.search(r"\bg_seam\b", path.read_text(errors="replace")):
            print(f"{name} names g_seam: go through the board (Board::timebase(), Board::charge, ...)")
            failed = True
    seen = {}
    for path in sorted((ROOT / "vboard/core").rglob("*")):
        if path.suffix in CODE:
            chain = reaches_engine(path.resolve(), seen)
            if chain is not None:
                print(" -> ".join(chain) + ": the board's core includes a header of an engine")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
