"""The source files of a tree and its headers by file name, for the include scripts.

A git checkout lists what git tracks and the untracked files it does not ignore; any other folder
(a test's small tree) is walked, leaving out hidden and build folders.
"""
import os
import subprocess

HEADER_ENDINGS = (".h", ".hpp", ".inc")
SOURCE_ENDINGS = HEADER_ENDINGS + (".c", ".cc", ".cpp", ".cxx", ".mm")


def source_files(root, build=None):
    """Every source file below `root`, as paths from it; `build` (a folder) is left out too."""
    top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(root):
        names = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                               check=True, capture_output=True, text=True).stdout.splitlines()
    else:
        names = []
        for d, subdirs, files in os.walk(root):
            subdirs[:] = [s for s in subdirs if not s.startswith(".")
                          and not os.path.exists(os.path.join(d, s, "CMakeCache.txt"))
                          and os.path.abspath(os.path.join(d, s)) != build]
            names += [os.path.relpath(os.path.join(d, n), root) for n in files]
    return sorted({f for f in names if f.endswith(SOURCE_ENDINGS) and os.path.isfile(os.path.join(root, f))})


def headers_by_name(files):
    """File name → the headers of that name among `files`."""
    by_name = {}
    for f in files:
        if f.endswith(HEADER_ENDINGS):
            by_name.setdefault(os.path.basename(f), []).append(f)
    return by_name
