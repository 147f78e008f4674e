#!/usr/bin/env python3
"""Rewrites every project include to its path from the repository root.

    scripts/rewrite-includes.py [--check] [--root DIR] [files...]

`#include "SeqImageDisplay.h"` becomes `#include "sequence/core/SeqImageDisplay.h"`, and
`#include "../../formats/fakeIgor.h"` becomes `#include "tests/ephys/formats/fakeIgor.h"`. A
quoted include is resolved as the compiler would have found it: next to the including file first,
then by its file name among the project's headers, whose names are unique. System, Qt and library
includes (angle brackets, or names that are no header of the project) stay as they are.

Run it again after merging a branch that still has bare includes. With --check it only lists the
includes it would change and exits 1 if there are any. Without file arguments it works on every
source file git tracks (and untracked ones it does not ignore) below DIR, by default the
repository this script is in.
"""
import os
import re
import sys

from sourceTree import headers_by_name, source_files

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"', re.M)


def resolve(including, target, by_name, headers):
    """The header's path from the root, or None when it is not one of the project's."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if beside in headers:
        return beside
    if target in headers:
        return target
    found = by_name.get(os.path.basename(target), [])
    if len(found) == 1:
        return found[0]
    if len(found) > 1:
        # Only a path that names the folder picks one of several headers of the same name.
        tails = [h for h in found if h.endswith("/" + target)]
        if len(tails) == 1:
            return tails[0]
        raise SystemExit(f"{including}: \"{target}\" could be any of {', '.join(found)}")
    return None


def main(argv):
    check = "--check" in argv
    argv = [a for a in argv if a != "--check"]
    root = ROOT
    if "--root" in argv:
        at = argv.index("--root")
        root = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    named = argv
    files = source_files(root)
    by_name = headers_by_name(files)
    headers = {h for hs in by_name.values() for h in hs}
    todo = [os.path.relpath(os.path.abspath(f), root) for f in named] if named else files
    changed = 0
    for rel in todo:
        path = os.path.join(root, rel)
        with open(path, encoding="utf-8") as fh:
            text = fh.read()

        def rewrite(m):
            nonlocal changed
            full = resolve(rel, m.group(2), by_name, headers)
            if full is None or full == m.group(2):
                return m.group(0)
            changed += 1
            if check:
                print(f"{rel}: \"{m.group(2)}\" -> \"{full}\"")
            return f'{m.group(1)}"{full}"'

        new = INCLUDE.sub(rewrite, text)
        if new != text and not check:
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(new)
    if check:
        return 1 if changed else 0
    print(f"{changed} includes rewritten")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
