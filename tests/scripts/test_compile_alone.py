"""The check that each source file and header compiles by itself, run on small trees made here.

The tree is built in batches as the test command builds the program: in each case one file builds
in its batch only because a file before it includes what it uses, and the check must name it.
"""
import os
import subprocess
import sys
import tempfile
import unittest

from test_include_scripts import make_tree

SCRIPTS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts")
CHECK = os.path.join(SCRIPTS, "check-compile-alone.py")

CMAKE = """cmake_minimum_required(VERSION 3.25)
project(AloneFixture CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
function(lib name)
  file(GLOB srcs ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
lib(model)
# A target whose files are compiled with a precompiled header, as the program's window code is.
lib(view)
target_precompile_headers(view PRIVATE <vector>)
"""

FILES = {
    "CMakeLists.txt": CMAKE,
    "model/count.h": "int count();\n",
    # First in the batch, and includes what the next file forgets.
    "model/aCount.cpp": '#include "model/count.h"\n#include "model/total.h"\nint count() { return 1; }\n',
    "model/bTotal.cpp": '#include "model/total.h"\nint total() { return count() + 1; }\n',
    "model/total.h": "int total();\n",
    "model/sizes.h": "#include <vector>\ninline int sizeOf(const std::vector<int>& v) { return int(v.size()); }\n",
    # The precompiled header gives every file of view the vector; a plain build gives it too.
    "view/list.cpp": '#include "view/list.h"\nint listSize() { std::vector<int> v(3); return int(v.size()); }\n',
    "view/list.h": "int listSize();\n",
}

# bTotal.cpp calls count() without including its header: fine after aCount.cpp in a batch.
FORGOTTEN_INCLUDE = {"model/bTotal.cpp": '#include "model/total.h"\nint total() { return count() + 1; }\n'}
CLEAN = {"model/bTotal.cpp": '#include "model/total.h"\n#include "model/count.h"\n'
                             'int total() { return count() + 1; }\n'}


def configure_and_build(src, build):
    subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja"], check=True, capture_output=True)
    # The batched build itself succeeds in every case: the faults show only file by file.
    built = subprocess.run(["cmake", "--build", build], capture_output=True, text=True)
    return built


def check(src, build, *extra, cache=None):
    """The check run on the tree at `src`, remembering its passes in `cache` (by default a folder
    beside the build folder, so that no test answers from another's or the user's passes)."""
    env = dict(os.environ, QV_COMPILE_ALONE_CACHE=cache or os.path.join(os.path.dirname(build), "alone-cache"))
    return subprocess.run([sys.executable, CHECK, build, "--source", src, "-j", "2", *extra],
                          capture_output=True, text=True, env=env)


class CompileAloneCheck(unittest.TestCase):
    CASES = [
        # (name, files changed or added, passes, words the report must hold)
        ("every file includes what it uses", CLEAN, True,
         ["source files and", "headers compile on their own"]),
        ("source file that uses a header only its batch includes", FORGOTTEN_INCLUDE, False,
         ["not on its own: model/bTotal.cpp", "count", "1 of"]),
        ("header that needs an include its includers give it",
         dict(CLEAN, **{"model/sizes.h": "inline int sizeOf(const std::vector<int>& v) { return int(v.size()); }\n",
                        "model/aCount.cpp": '#include "model/count.h"\n#include <vector>\n#include "model/sizes.h"\n'
                                            'int count() { return sizeOf({1}); }\n'}),
         False, ["not on its own: model/sizes.h (alone in a generated file)", "vector"]),
        # Checked through its source file, which includes it first; the batch's first file gives
        # it what it needs.
        ("header included first by its own source file, missing an include",
         dict(CLEAN, **{"model/later.h": "int later(std::size_t n);\n",
                        "model/later.cpp": '#include "model/later.h"\n#include <cstddef>\n'
                                           'int later(std::size_t n) { return int(n); }\n',
                        "model/aCount.cpp": '#include <cstddef>\n#include "model/count.h"\n'
                                            '#include "model/total.h"\nint count() { return 1; }\n'}),
         False, ["not on its own: model/later.cpp", "size_t"]),
        ("header of a target with a precompiled header, relying on it",
         dict(CLEAN, **{"view/list.h": "int listSize(const std::vector<int>& v);\n",
                        "view/list.cpp": '#include "view/list.h"\n'
                                         'int listSize(const std::vector<int>& v) { return int(v.size()); }\n'}),
         False, ["not on its own: view/list.h (alone in a generated file)"]),
    ]

    def test_cases(self):
        for name, changes, passes, words in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                src, build = os.path.join(tmp, "src"), os.path.join(tmp, "build")
                make_tree(src, changes, FILES)
                built = configure_and_build(src, build)
                self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
                result = check(src, build)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stdout)

    def test_a_mended_file_is_checked_again_and_an_unchanged_one_is_not(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, build = os.path.join(tmp, "src"), os.path.join(tmp, "build")
            make_tree(src, FORGOTTEN_INCLUDE, FILES)
            configure_and_build(src, build)
            self.assertEqual(check(src, build).returncode, 1)
            make_tree(src, CLEAN, FILES)
            mended = check(src, build)
            self.assertEqual(mended.returncode, 0, mended.stdout)
            log = os.path.join(build, "compile-alone", ".ninja_log")
            with open(log) as fh:
                runs = fh.read()
            again = check(src, build, "--errors-only")
            self.assertEqual(again.returncode, 0, again.stdout)
            # The flags changed (warnings left out): every file is checked once more.
            with open(log) as fh:
                self.assertGreater(len(fh.read()), len(runs))
            with open(log) as fh:
                runs = fh.read()
            self.assertEqual(check(src, build, "--errors-only").returncode, 0)
            with open(log) as fh:
                self.assertEqual(fh.read(), runs)

    def test_a_pass_is_remembered_for_another_clone_of_the_same_files_but_not_for_changed_ones(self):
        with tempfile.TemporaryDirectory() as tmp:
            cache = os.path.join(tmp, "cache")
            first, second = os.path.join(tmp, "first"), os.path.join(tmp, "second")
            for tree in (first, second):
                make_tree(os.path.join(tree, "src"), CLEAN, FILES)
                configure_and_build(os.path.join(tree, "src"), os.path.join(tree, "build"))
            passed = check(os.path.join(first, "src"), os.path.join(first, "build"), cache=cache)
            self.assertEqual(passed.returncode, 0, passed.stdout)
            self.assertNotIn("passed before", passed.stdout)
            # Another folder holding the same files: every check is answered by the first's passes
            # and none is run.
            again = check(os.path.join(second, "src"), os.path.join(second, "build"), cache=cache)
            self.assertEqual(again.returncode, 0, again.stdout)
            self.assertRegex(again.stdout, r"check-compile-alone: (\d+) checks passed before")
            log = os.path.join(second, "build", "compile-alone", ".ninja_log")
            ran = open(log).read().splitlines()[1:] if os.path.exists(log) else []
            self.assertEqual(ran, [])
            # A file whose text changed is checked again, and fails.
            make_tree(os.path.join(second, "src"), dict(CLEAN, **{"model/bTotal.cpp": '#include "model/total.h"\n'
                                                                  'int total() { return count() + 1; }\n'}), FILES)
            broken = check(os.path.join(second, "src"), os.path.join(second, "build"), cache=cache)
            self.assertEqual(broken.returncode, 1, broken.stdout)
            self.assertIn("not on its own: model/bTotal.cpp", broken.stdout)
            # --no-cache runs every check.
            plain = check(os.path.join(first, "src"), os.path.join(first, "build"), "--no-cache", cache=cache)
            self.assertEqual(plain.returncode, 0, plain.stdout)
            self.assertNotIn("passed before", plain.stdout)

    def test_a_folder_that_is_not_configured_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            result = check(tmp, os.path.join(tmp, "nothing"))
            self.assertEqual(result.returncode, 2)
            self.assertIn("not configured", result.stderr)


if __name__ == "__main__":
    unittest.main()
