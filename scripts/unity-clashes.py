#!/usr/bin/python3
"""Lists names that two source files of one batch define at file scope.

The CI build compiles each target's .cpp files in batches (QV_UNITY_BUILD): a library folder's
files, a test folder's files followed by tests/support/testEnvironment.cpp, each folder in one
batch (QV_LIB_BATCH_SIZE and QV_TEST_BATCH_SIZE 0). Helpers in an anonymous namespace or declared
static then share one translation unit with the other files of their folder, so two `readAll`
helpers fail to compile, or worse, one file's call quietly picks the other file's overload. Give
such helpers a name of their own (the file's subject in it) wherever this script names them: no
two files of a folder may share such a name.

Crude on purpose: it reads definitions that start at column 0 (how the project writes file-scope
code, anonymous namespaces included) and is a quick check before the batched build, which stays
the judge.

    scripts/unity-clashes.py [checkout]        exits 1 when it lists anything
"""
import collections
import os
import re
import sys

PATTERNS = [
    re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:static\s+|inline\s+|constexpr\s+|const\s+)*'
               r'(?:struct|class|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)\s*(?:[:{]|final|$)'),
    re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:static\s+|inline\s+|constexpr\s+|const\s+|'
               r'\[\[\w+\]\]\s+)*[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\((?:[^;]*$|.*\)\s*(?:const\s*)?\{)'),
    re.compile(r'^(?:static\s+|inline\s+)*(?:constexpr|const)\s+[\w:<>\s\*]+?\s\*?([A-Za-z_]\w*)'
               r'\s*(?:\[[^\]]*\])?\s*(?:=|\{)'),
    re.compile(r'^(?!(?:class|struct|enum|union|extern|typedef|friend|return|using|namespace|'
               r'template)\b)(?:static\s+)?[A-Za-z_][\w:<>,]*\s+([A-Za-z_]\w*)\s*(?:=|\{|;)'),
    re.compile(r'^using\s+([A-Za-z_]\w*)\s*='),
    re.compile(r'^#define\s+([A-Za-z_]\w*)'),
]
IGNORED = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'main', 'if',
           'for', 'while', 'switch', 'return', 'Q_OBJECT', 'BENCHMARK', 'BENCHMARK_MAIN',
           'delete', 'new', 'else', 'namespace', 'using', 'operator',
           # GoogleTest finds a type's printer by this name: one overload per type is meant.
           'PrintTo'}
SUPPORT = os.path.join('tests', 'support')


def defined_names(path):
    found, undefined = set(), set()
    with open(path, errors='replace') as f:
        for line in f:
            if line.startswith('#undef'):
                parts = line.split()
                if len(parts) > 1:
                    undefined.add(parts[1])
                continue
            for pattern in PATTERNS:
                m = pattern.match(line)
                if m:
                    name = m.group(1)
                    if (name not in IGNORED and line[max(0, m.start(1) - 2):m.start(1)] != '::'
                            and not line.startswith('namespace')):
                        found.add(name)
                    break
    return found - undefined


def local_headers(path):
    """The folder's own headers a file includes: what they define counts once per batch."""
    folder = os.path.dirname(path)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(path, errors='replace') as f:
        for line in f:
            # Includes name the header's path from the repository root.
            m = re.match(r'#include\s+"([^"]+\.h)"', line)
            if m:
                header = os.path.join(root, m.group(1))
                if os.path.dirname(header) == folder and os.path.exists(header):
                    yield header


def batches(root):
    """Yields (folder, files of one batch) in the order CMake builds them."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(('build', '.')))
        rel = os.path.relpath(folder, root)
        if rel.startswith('bench') or rel.startswith(SUPPORT) or rel.startswith('fuzz'):
            continue
        if not os.path.exists(os.path.join(folder, 'CMakeLists.txt')):
            continue
        cpps = [os.path.join(folder, f) for f in sorted(files) if f.endswith('.cpp')]
        if not cpps:  # tests/scripts: Python tests only
            continue
        if rel.split(os.sep)[0] == 'tests' and cpps:
            cpps.append(os.path.join(root, SUPPORT, 'testEnvironment.cpp'))
        yield rel, cpps


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), '..'))
    clashes = 0
    for rel, batch in batches(root):
        owners = collections.defaultdict(set)
        for path in batch:
            # A library's own headers declare what its files define; a test folder's headers
            # hold helpers of their own.
            headers = list(local_headers(path)) if rel.startswith('tests') else []
            for unit in [path, *headers]:
                for name in defined_names(unit):
                    owners[name].add(os.path.basename(unit))
        for name, files in sorted(owners.items()):
            if len(files) > 1:
                files = sorted(files)
                clashes += 1
                print(f'{rel}: {name}: {" ".join(files)}')
    return 1 if clashes else 0


if __name__ == '__main__':
    sys.exit(main())
