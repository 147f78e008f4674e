#!/usr/bin/env python3
"""Checks that no include climbs a layer.

    scripts/check-layers.py [BUILD_DIR] [--source ROOT]

Every folder is one CMake target, and a target may include only its own headers and those of the
targets it links, directly or through their links. The link graph and each target's files are
read from CMake's file API in BUILD_DIR (default build/ under ROOT), which is configured first. Each project include must name its header's path from the root; a header that
belongs to no target, or whose file name is not unique, is an error too. Tests and benchmarks may
also include the fixtures under tests/ and bench/; the program's own code never does.

Prints one line per offending include and exits 1 when there is any.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

from sourceTree import headers_by_name, source_files

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TEST_FOLDERS = ("tests", "bench")


def code_model(root, build):
    """Each target's folder, files (paths from the root) and the targets it depends on."""
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "a").close()
    # Configured again every time (a few seconds on a configured folder, which keeps its settings)
    # so that the answer is that of the CMake files as they are now.
    # A new folder gets the generator the build scripts use, so that they can build in it after.
    generator = [] if os.path.exists(os.path.join(build, "CMakeCache.txt")) or not shutil.which("ninja") else ["-G", "Ninja"]
    subprocess.run(["cmake", "-S", root, "-B", build, *generator], check=True, stdout=subprocess.DEVNULL)
    index = max((f for f in os.listdir(reply) if f.startswith("index-")), default=None)
    if index is None:
        raise SystemExit(f"check-layers: CMake left no file-API answer in {reply}")
    with open(os.path.join(reply, index)) as fh:
        model_file = json.load(fh)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model_file)) as fh:
        config = json.load(fh)["configurations"][0]
    targets = {}
    for t in config["targets"]:
        with open(os.path.join(reply, t["jsonFile"])) as fh:
            info = json.load(fh)
        srcs = []
        for s in info.get("sources", []):
            p = os.path.normpath(s["path"])
            p = os.path.relpath(p if os.path.isabs(p) else os.path.join(root, p), root)
            generated = s.get("isGenerated") or os.path.join(root, p).startswith(build + os.sep)
            if not p.startswith("..") and not generated:
                srcs.append(p)
        targets[info["name"]] = {
            "dir": os.path.normpath(info["paths"]["source"]),
            "sources": srcs,
            "deps": [d["id"].split("::")[0] for d in info.get("dependencies", [])],
        }
    return targets


def closure(targets, name):
    """The targets `name` depends on, directly or through their dependencies."""
    seen = set()
    todo = list(targets[name]["deps"])
    while todo:
        d = todo.pop()
        if d in seen or d not in targets:
            continue
        seen.add(d)
        todo += targets[d]["deps"]
    return seen


def is_test_code(path):
    return path.split(os.sep, 1)[0] in TEST_FOLDERS


def check(root, build):
    root = os.path.abspath(root)
    build = os.path.abspath(build)
    files = source_files(root, build)
    problems = []
    by_name = headers_by_name(files)
    for name, paths in sorted(by_name.items()):
        if len(paths) > 1:
            problems.append(f"header name {name} is not unique: {', '.join(paths)}")
    headers = {h for hs in by_name.values() for h in hs}

    targets = code_model(root, build)
    owner = {}
    for name, t in targets.items():
        for s in t["sources"]:
            if s in headers:
                owner.setdefault(s, name)
    for name in sorted(targets):
        t = targets[name]
        allowed = closure(targets, name) | {name}
        test_target = is_test_code(t["dir"])
        for src in sorted(set(t["sources"])):
            path = os.path.join(root, src)
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                lines = fh.readlines()
            for number, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                where = f"{src}:{number}: \"{inc}\""
                if inc not in headers:
                    beside = os.path.normpath(os.path.join(os.path.dirname(src), inc))
                    if beside in headers or os.path.basename(inc) in by_name:
                        problems.append(f"{where} (target {name}) does not name the header's path from the "
                                        f"root; scripts/rewrite-includes.py writes it")
                    continue
                if inc.startswith(TEST_FOLDERS) and is_test_code(inc):
                    if not test_target:
                        problems.append(f"{where}: the program's target {name} includes a test fixture")
                    continue
                home = owner.get(inc)
                if home is None:
                    problems.append(f"{where} (target {name}): the header belongs to no target")
                elif home not in allowed:
                    problems.append(f"{where}: target {name} includes a header of target {home}, "
                                    f"which it does not link")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args(argv)
    build = args.build or os.path.join(args.source, "build")
    problems = check(args.source, build)
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) climb a layer or are not written from the root")
        return 1
    print("check-layers: every include stays within its target's links")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
