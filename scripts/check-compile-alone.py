#!/usr/bin/env python3
"""Checks that every source file and every header compiles on its own.

    scripts/check-compile-alone.py [BUILD_DIR] [-j JOBS] [--only REGEX] [--no-headers] [--errors-only]
                                   [--since-file FILE] [--record FILE]

The test command compiles each target's files in batches, where one file's includes serve the
next: a file that uses a header it never includes builds there and fails in a plain build, which
compiles file by file. So every project .cpp is compiled here by itself, with its target's flags
as CMake gives them (precompiled header included, as in a plain build), and every header in a
generated file that includes nothing else, with its folder's target's flags but no precompiled
header, so that it carries its own includes and forward declarations. A header that a source file
of its folder includes first, in a target without a precompiled header, is already compiled alone
there and is not compiled twice. Only the compiler's front end runs (-fsyntax-only).

BUILD_DIR (default build/ under the checkout) must be configured; batched or not, its
compile_commands.json gives each file's flags and compiler (the test command configures clang 14
file by file in build-alone/, the fuzz harnesses and tests included; a GCC folder works as well).
--errors-only leaves warnings out, for a folder whose warnings are not errors. The precompiled
headers the files use are built first when missing. The checks are written as a ninja file in
BUILD_DIR/compile-alone/ and run there, so a second run rechecks only files whose includes
changed. Prints the compiler's message for each file that fails and exits 1 when any does.

A fresh clone has no earlier run to compare with, and checking all of it again costs about a third
of a cold test run. --since-file FILE names a file holding a commit whose tree passed the whole
check (written by --record after a whole check of a clean tree): then only the files that differ
from that commit, and the files including one of them (directly or through other project
headers), are checked; a change to the build's own files (the top CMakeLists.txt, cmake/, this
script) or a commit not in the clone's history means the whole check, and a folder's CMakeLists.txt
rechecks that folder. --record FILE writes the checked commit there after a whole check passed.

Every check that passes is remembered in a cache of its own ($QV_COMPILE_ALONE_CACHE, by default
~/.cache/qorvane/compile-alone): its flags and every file the compiler read for it (the
dependency list ninja keeps), each file's contents hashed, paths inside the checkout and the build
folder written relative to them so that another clone of the same tree finds them. A check whose
flags and files are byte for byte those of a remembered pass passes without running, as a
compiler cache would answer; so a base recorded long ago costs only the files that really
changed since the last run on this machine. --no-cache runs every check.
"""
import argparse
import collections
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import zlib

from sourceTree import HEADER_ENDINGS, source_files

HERE = os.path.dirname(os.path.abspath(__file__))
BATCH_INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
# Added to every file only when the files are compiled in batches (see CMakeLists.txt); a file
# compiled by itself keeps the warning.
BATCH_ONLY_FLAGS = {"-Wno-subobject-linkage"}
HEADER_ENDINGS = (".h", ".hpp", ".inc")
FIRST_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def tree_headers(root, build):
    """The checkout's headers, as paths from the root, found as the include scripts find them."""
    return [f for f in source_files(root, build) if f.endswith(HEADER_ENDINGS)]


def split_command(entry):
    """The compiler and its flags, without the input and output, and the entry's target name."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = None
    kept = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-o" and i + 1 < len(args):
            out = args[i + 1]
            i += 2
            continue
        if a == "-c":
            i += 2 if i + 1 < len(args) and not args[i + 1].startswith("-") else 1
            continue
        if a in BATCH_ONLY_FLAGS or a == entry["file"]:
            i += 1
            continue
        kept.append(a)
        i += 1
    target = None
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", out or "")
    if m:
        target = m.group(1)
    return kept, target


def without_pch(args):
    """The flags without the precompiled header (GCC's -include, clang's -Xclang -include-pch ...)."""
    kept = []
    for a in args:
        if "cmake_pch" in a:
            while kept and kept[-1] in ("-include", "-include-pch", "-Xclang"):
                kept.pop()
            continue
        if a != "-Winvalid-pch":
            kept.append(a)
    return kept


def pch_files(args):
    """The precompiled headers the flags load: GCC finds X.gch beside -include X, clang is given X.pch."""
    found = []
    for i, a in enumerate(args):
        if "cmake_pch" not in a:
            continue
        if a.endswith(".pch"):
            found.append(a)
        elif i > 0 and args[i - 1] == "-include":
            found.append(a + ".gch")
    return found


def sources_of(entry_file, root, build):
    """The project files an entry compiles: the files of a batch, or the file itself."""
    path = os.path.normpath(entry_file)
    if os.sep + "Unity" + os.sep in path and os.path.basename(path).startswith("unity_"):
        with open(path, encoding="utf-8", errors="replace") as fh:
            files = [os.path.normpath(f) for f in BATCH_INCLUDE.findall(fh.read())]
    else:
        files = [path]
    return [f for f in files if f.startswith(root + os.sep) and not f.startswith(build + os.sep)]


def first_include(path):
    """The header a file includes before any other code, or None."""
    with open(path, encoding="utf-8", errors="replace") as fh:
        text = fh.read()
    m = FIRST_INCLUDE.search(text)
    if not m:
        return None
    before = COMMENT.sub("", text[:m.start()])
    return m.group(1) if not before.strip() else None


def ninja_escape(text):
    return text.replace("$", "$$").replace("\n", "$\n")


def ninja_path(path):
    return ninja_escape(path).replace(" ", "$ ").replace(":", "$:")


def stamp_name(rel, args):
    digest = hashlib.sha1("\0".join(args).encode()).hexdigest()[:10]
    return rel.replace(os.sep, "_") + "." + digest + ".ok"


PROJECT_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
# Files whose change can alter how any file compiles.
WHOLE_CHECK_FILES = re.compile(r"^(CMakeLists\.txt|cmake/.*|scripts/check-compile-alone\.py)$")


def cache_folder():
    folder = os.environ.get("QV_COMPILE_ALONE_CACHE")
    if folder:
        return folder
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "qorvane", "compile-alone")


# Remembered passes kept at the most; the oldest go first (a whole tree is about 2,700).
CACHE_ENTRIES = 12000


class PassCache:
    """Checks that passed before, each by its flags and the contents of every file it read."""

    def __init__(self, folder, root, build):
        self.folder = folder
        # The build folder may lie inside the checkout: its path is replaced first.
        self.places = [(os.path.abspath(build), "<build>"), (os.path.abspath(root), "<root>")]
        self.digests = {}

    def portable(self, text):
        for place, token in self.places:
            text = text.replace(place, token)
        return text

    def local(self, text):
        for place, token in self.places:
            text = text.replace(token, place)
        return text

    def entry_path(self, rel, args):
        key = hashlib.sha1((rel + "\0" + self.portable("\0".join(args))).encode()).hexdigest()
        return os.path.join(self.folder, key[:2], key + ".json.z")

    def file_digest(self, path):
        if path not in self.digests:
            try:
                with open(path, "rb") as fh:
                    data = fh.read()
                # Generated files (the precompiled headers' lists) name the checkout's own path.
                for place, token in self.places:
                    data = data.replace(place.encode(), token.encode())
                self.digests[path] = hashlib.sha1(data).hexdigest()
            except OSError:
                self.digests[path] = None
        return self.digests[path]

    def inputs_digest(self, args, deps):
        """The digest of the flags, the compiler (its size and time) and each file read, or None
        when one of them is gone."""
        h = hashlib.sha1(self.portable("\0".join(args)).encode())
        try:
            compiler = os.stat(shutil.which(args[0]) or args[0])
            h.update(f"{compiler.st_size}:{compiler.st_mtime_ns}".encode())
        except (OSError, TypeError):
            return None
        for dep in sorted(deps):
            d = self.file_digest(self.local(dep))
            if d is None:
                return None
            h.update(dep.encode() + b"\0" + d.encode())
        return h.hexdigest()

    def passed(self, rel, args):
        path = self.entry_path(rel, args)
        try:
            with open(path, "rb") as fh:
                entry = json.loads(zlib.decompress(fh.read()))
        except (OSError, ValueError, zlib.error):
            return False
        if self.inputs_digest(args, entry.get("deps", [])) != entry.get("digest"):
            return False
        os.utime(path)  # kept as recently used
        return True

    def remember(self, rel, args, deps):
        portable = sorted({self.portable(d) for d in deps})
        digest = self.inputs_digest(args, portable)
        if digest is None:
            return
        path = self.entry_path(rel, args)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = zlib.compress(json.dumps({"deps": portable, "digest": digest}).encode(), 6)
        with open(path + ".new", "wb") as fh:
            fh.write(data)
        os.replace(path + ".new", path)

    def trim(self):
        entries = []
        for top, _, files in os.walk(self.folder):
            for f in files:
                p = os.path.join(top, f)
                try:
                    entries.append((os.stat(p).st_mtime, p))
                except OSError:
                    pass
        entries.sort()
        for _, p in entries[:max(0, len(entries) - CACHE_ENTRIES)]:
            try:
                os.remove(p)
            except OSError:
                pass


def ninja_deps(folder):
    """Each stamp's files as ninja recorded them on its last run, for the stamps whose record is
    up to date."""
    out = subprocess.run(["ninja", "-C", folder, "-t", "deps"], capture_output=True, text=True).stdout
    deps, stamp = {}, None
    for line in out.splitlines():
        if line and not line[0].isspace():
            stamp = None
            if line.endswith("(VALID)"):
                stamp = os.path.basename(line.split(":", 1)[0])
                deps[stamp] = []
        elif stamp and line.strip():
            deps[stamp].append(os.path.abspath(os.path.join(folder, line.strip())))
    return deps


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], capture_output=True, text=True)


def changed_since(root, base):
    """The files (paths from the root) that differ from commit `base`, new ones included, or None
    when the whole tree must be checked."""
    if git(root, "cat-file", "-e", base + "^{commit}").returncode != 0:
        print(f"check-compile-alone: {base} is not in this clone's history: checking every file")
        return None
    diff = git(root, "diff", "--name-only", base)
    new = git(root, "ls-files", "--others", "--exclude-standard")
    if diff.returncode != 0 or new.returncode != 0:
        return None
    changed = set(diff.stdout.splitlines()) | set(new.stdout.splitlines())
    if any(WHOLE_CHECK_FILES.match(f) for f in changed):
        print("check-compile-alone: the build's own files changed: checking every file")
        return None
    return changed


class IncludeClosure:
    """The project files a file includes, directly or through other project files; an include
    names its path from the root or, failing that, from the including file's folder."""

    def __init__(self, root):
        self.root = root
        self.direct = {}
        self.reach = {}

    def includes(self, rel):
        if rel not in self.direct:
            found = []
            try:
                with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
            except OSError:
                text = ""
            for name in PROJECT_INCLUDE.findall(text):
                for candidate in (os.path.normpath(name), os.path.normpath(os.path.join(os.path.dirname(rel), name))):
                    if os.path.isfile(os.path.join(self.root, candidate)):
                        found.append(candidate)
                        break
            self.direct[rel] = found
        return self.direct[rel]

    def touches(self, rel, changed):
        """Whether `rel` or a project file it reaches is among `changed` (an iterative walk: the
        include graph can be deep, and cycles end at files already seen)."""
        if rel in self.reach:
            return self.reach[rel]
        seen = {rel}
        todo = [rel]
        hit = False
        while todo and not hit:
            f = todo.pop()
            if f in changed or self.reach.get(f):
                hit = True
                break
            for g in self.includes(f):
                if g not in seen:
                    seen.add(g)
                    todo.append(g)
        if hit:
            self.reach[rel] = True
        else:
            # The walk saw all that `rel` reaches and none of it changed: the same holds for each
            # file it saw.
            for f in seen:
                self.reach[f] = False
        return hit


def narrow(checks, root, changed):
    """The checks of files that differ from the recorded commit or reach one that does."""
    folders = {os.path.dirname(f) for f in changed if os.path.basename(f) == "CMakeLists.txt"}
    closure = IncludeClosure(root)
    kept = {}
    for stamp, (rel, src, args) in checks.items():
        in_changed_folder = any(rel == d or rel.startswith(d + os.sep) for d in folders if d)
        if in_changed_folder or closure.touches(rel, changed):
            kept[stamp] = (rel, src, args)
    return kept


def plan(root, build, only, with_headers, extra):
    with open(os.path.join(build, "compile_commands.json")) as fh:
        entries = json.load(fh)
    checks = {}  # stamp -> (what, source file, args)
    dir_targets = collections.defaultdict(dict)  # folder -> target -> flags
    pchs = set()
    opened_alone = {}  # header -> a checked source whose first line of code includes it
    for entry in entries:
        args, target = split_command(entry)
        args += extra
        for src in sources_of(entry["file"], root, build):
            rel = os.path.relpath(src, root)
            dir_targets[os.path.dirname(rel)].setdefault(target, args)
            if only and not re.search(only, rel):
                continue
            checks[stamp_name(rel, args)] = (rel, src, args)
            pchs.update(pch_files(args))
            first = first_include(src)
            # A header of the same folder (so of the same target, with the same flags) that the
            # file includes before anything else, its precompiled header included, is compiled
            # alone there.
            if first and os.path.dirname(first) == os.path.dirname(rel) and not pch_files(args):
                opened_alone.setdefault(first, rel)

    header_dir = os.path.join(build, "compile-alone", "headers")
    headers = covered = 0
    for rel in tree_headers(root, build) if with_headers else []:
        if only and not re.search(only, rel):
            continue
        if rel in opened_alone:
            # Compiled first and alone by that file's own check, with its target's flags.
            covered += 1
            continue
        targets = dir_targets.get(os.path.dirname(rel))
        if not targets:
            print(f"check-compile-alone: {rel}: no target compiles a file of its folder", file=sys.stderr)
            continue
        # A folder of tests or benchmarks serves several executables: the one that pulls in most
        # (Qt modules, definitions) stands for them; the header's includes are what is checked.
        target = max(targets, key=lambda t: (len(targets[t]), t or ""))
        args = without_pch(targets[target])
        host = os.path.join(header_dir, rel + ".cpp")
        text = f'#include "{rel}"\n'
        os.makedirs(os.path.dirname(host), exist_ok=True)
        try:
            with open(host) as fh:
                same = fh.read() == text
        except OSError:
            same = False
        if not same:  # rewritten only when new, or ninja would check it again every run
            with open(host, "w") as fh:
                fh.write(text)
        checks[stamp_name(rel + ".h-alone", args)] = (rel, host, args)
        headers += 1
    return checks, headers, covered, sorted(pchs)


def write_ninja(build, checks):
    folder = os.path.join(build, "compile-alone")
    os.makedirs(folder, exist_ok=True)
    lines = [
        "# Written by scripts/check-compile-alone.py; rewritten at every run.",
        "ninja_required_version = 1.10",
        "rule alone",
        "  command = $flags -fsyntax-only -MD -MF $out.d -MT $out $in && touch $out",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = on its own: $what",
        "",
    ]
    for stamp, (rel, src, args) in sorted(checks.items()):
        # A file is checked again when its precompiled header is rebuilt, as well as when one of
        # the files it includes changes.
        pchs = " ".join(ninja_path(p) for p in pch_files(args))
        lines.append(f"build ok/{ninja_escape(stamp)}: alone {ninja_path(src)}" + (f" | {pchs}" if pchs else ""))
        lines.append(f"  flags = {ninja_escape(shlex.join(args))}")
        lines.append(f"  what = {ninja_escape(rel)}")
    path = os.path.join(folder, "build.ninja")
    text = "\n".join(lines) + "\n"
    try:
        with open(path) as fh:
            if fh.read() == text:
                return folder
    except OSError:
        pass
    with open(path, "w") as fh:
        fh.write(text)
    return folder


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--source", default=os.path.dirname(HERE))
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", help="check only the files whose path from the root matches")
    parser.add_argument("--no-headers", action="store_true", help="check the source files only")
    parser.add_argument("--errors-only", action="store_true",
                        help="leave out warnings (for a build whose warnings are not errors)")
    parser.add_argument("--since-file", help="check only what changed since the commit this file names")
    parser.add_argument("--record", help="after a whole check passes, write the checked commit to this file")
    parser.add_argument("--no-cache", action="store_true", help="run every check, remembered passes or not")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.source)
    build = os.path.abspath(args.build or os.path.join(root, "build"))
    if not os.path.isfile(os.path.join(build, "compile_commands.json")):
        print(f"check-compile-alone: {build} is not configured (no compile_commands.json)", file=sys.stderr)
        return 2

    checks, headers, covered, pchs = plan(root, build, args.only, not args.no_headers,
                                          ["-w"] if args.errors_only else [])
    whole = not args.only and not args.no_headers
    planned = len(checks)
    if args.since_file:
        try:
            with open(args.since_file) as fh:
                base = fh.read().split()[0]
        except (OSError, IndexError):
            base = None
            print(f"check-compile-alone: {args.since_file} names no commit: checking every file")
        changed = changed_since(root, base) if base else None
        if changed is not None:
            checks = narrow(checks, root, changed)
            whole = False
            headers = sum(1 for rel, _, _ in checks.values() if rel.endswith(HEADER_ENDINGS))
            covered = 0
            print(f"check-compile-alone: {len(changed)} files differ from {base[:12]}, whose tree passed "
                  f"the whole check: {len(checks)} of {planned} checks concern them")
            pchs = sorted({p for _, _, a in checks.values() for p in pch_files(a)})
    cache = None if args.no_cache else PassCache(cache_folder(), root, build)
    remembered = 0
    if cache:
        for stamp in [s for s, (rel, _, a) in checks.items() if cache.passed(rel, a)]:
            del checks[stamp]
            remembered += 1
        if remembered:
            print(f"check-compile-alone: {remembered} checks passed before on the same files and flags")
        pchs = sorted({p for _, _, a in checks.values() for p in pch_files(a)})
    # The precompiled headers the files use, brought up to date by the folder's own build (a stale
    # one would fail every file that loads it; a folder only configured has none yet).
    if pchs:
        subprocess.run(["cmake", "--build", build, "-j", str(args.jobs), "--target",
                        *[os.path.relpath(p, build) for p in pchs]], check=True, stdout=subprocess.DEVNULL)
    folder = write_ninja(build, checks)
    run = subprocess.Popen(["ninja", "-C", folder, "-k", "0", "-j", str(args.jobs)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failed = []
    skip_command = False
    for line in run.stdout:
        if line.startswith("FAILED: "):
            stamp = os.path.basename(line[len("FAILED: "):].strip())
            what = checks[stamp][0] if stamp in checks else stamp
            failed.append(what)
            print(f"not on its own: {what}" + (" (alone in a generated file)" if what.endswith(HEADER_ENDINGS) else ""))
            skip_command = True  # ninja prints the whole command next: the flags are the target's
            continue
        if skip_command:
            skip_command = False
            continue
        # ninja's progress lines name each file as it is done; only failures are worth reading.
        if not line.startswith("[") and not line.startswith("ninja: "):
            sys.stdout.write(line)
    run.wait()
    if cache:
        failed_stamps = {stamp for stamp, (rel, _, _) in checks.items() if rel in failed}
        deps = ninja_deps(folder)
        for stamp, (rel, _, a) in checks.items():
            if stamp not in failed_stamps and stamp in deps and os.path.exists(os.path.join(folder, "ok", stamp)):
                cache.remember(rel, a, deps[stamp])
        cache.trim()
    sources = len(checks) + remembered - headers
    if run.returncode != 0:
        print(f"check-compile-alone: {len(failed)} of {len(checks) + remembered} files do not compile on their own "
              f"(the compiler's messages above)")
        return 1
    if args.record:
        if not whole:
            print("check-compile-alone: only a whole check is recorded", file=sys.stderr)
            return 2
        head = git(root, "rev-parse", "HEAD").stdout.strip()
        dirty = git(root, "status", "--porcelain", "--untracked-files=normal").stdout.strip()
        if not head or dirty:
            print("check-compile-alone: the tree has changes that are not committed: nothing recorded", file=sys.stderr)
            return 2
        with open(args.record, "w") as fh:
            fh.write(head + "\n")
        print(f"check-compile-alone: recorded {head[:12]} in {args.record}")
    if args.no_headers:
        print(f"check-compile-alone: {sources} source files compile on their own")
    else:
        print(f"check-compile-alone: {sources} source files and {headers + covered} headers compile on their own "
              f"({covered} of them as the first include of their source file)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
