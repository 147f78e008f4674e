"""The layering check and the include rewrite, run on small trees made here.

Each case writes a tiny CMake project (three libraries, low <- mid <- top, and a test), plants one
include and runs the script as the test command does.
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts")
CHECK = os.path.join(SCRIPTS, "check-layers.py")
REWRITE = os.path.join(SCRIPTS, "rewrite-includes.py")

CMAKE = """cmake_minimum_required(VERSION 3.25)
project(LayerFixture CXX)
function(lib name)
  file(GLOB srcs ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
lib(low)
lib(mid low)
lib(top mid)
lib(other)
add_subdirectory(tests/mid)
"""

FILES = {
    "CMakeLists.txt": CMAKE,
    "low/fixLow.h": "int low();\n",
    "low/fixLow.cpp": '#include "low/fixLow.h"\nint low() { return 1; }\n',
    "mid/fixMid.h": '#include "low/fixLow.h"\nint mid();\n',
    "mid/fixMid.cpp": '#include "mid/fixMid.h"\n#include <vector>\nint mid() { return low(); }\n',
    "top/fixTop.h": "int top();\n",
    # Reaches low through mid's link: allowed.
    "top/fixTop.cpp": '#include "top/fixTop.h"\n#include "low/fixLow.h"\nint top() { return low(); }\n',
    "other/fixOther.h": "int other();\n",
    "other/fixOther.cpp": '#include "other/fixOther.h"\nint other() { return 0; }\n',
    "tests/mid/CMakeLists.txt": "add_executable(mid_tests midTest.cpp)\ntarget_link_libraries(mid_tests PRIVATE mid)\n",
    "tests/mid/midFixture.h": "inline int fixture() { return 2; }\n",
    "tests/mid/midTest.cpp": '#include "mid/fixMid.h"\n#include "tests/mid/midFixture.h"\nint main() { return mid() - 1; }\n',
}


def make_tree(root, changes, base=None):
    """Writes the fixture tree (base, by default this file's FILES) with the changes made."""
    files = dict(FILES if base is None else base)
    files.update(changes)
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as fh:
            fh.write(text)


def run(script, *args):
    return subprocess.run([sys.executable, script, *args], capture_output=True, text=True)


class LayeringCheck(unittest.TestCase):
    CASES = [
        # (name, files changed or added, passes, words the report must hold)
        # top reaches low's header through mid's link.
        ("clean tree", {}, True, []),
        ("planted include that climbs a layer",
         {"low/fixLow.cpp": '#include "low/fixLow.h"\n#include "top/fixTop.h"\nint low() { return 1; }\n'},
         False, ['low/fixLow.cpp:2: "top/fixTop.h"', "target low", "target top"]),
        ("header of a target that is not linked at all",
         {"mid/fixMid.cpp": '#include "mid/fixMid.h"\n#include "other/fixOther.h"\nint mid() { return 0; }\n'},
         False, ["target mid", "target other"]),
        ("header that climbs, included from another header",
         {"mid/fixMid.h": '#include "top/fixTop.h"\nint mid();\n'},
         False, ['mid/fixMid.h:1: "top/fixTop.h"']),
        ("bare include",
         {"mid/fixMid.cpp": '#include "fixMid.h"\nint mid() { return 0; }\n'},
         False, ['mid/fixMid.cpp:1: "fixMid.h"', "path from the root"]),
        ("header name no longer unique",
         {"other/fixLow.h": "int low2();\n"},
         False, ["fixLow.h is not unique", "low/fixLow.h", "other/fixLow.h"]),
        ("program code including a test fixture",
         {"top/fixTop.cpp": '#include "tests/mid/midFixture.h"\nint top() { return fixture(); }\n'},
         False, ["target top includes a test fixture"]),
        ("header that belongs to no target",
         {"stray/stray.h": "int stray();\n",
          "mid/fixMid.cpp": '#include "stray/stray.h"\nint mid() { return 0; }\n'},
         False, ["belongs to no target"]),
    ]

    def test_cases(self):
        for name, changes, passes, words in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, "src")
                make_tree(src, changes)
                result = run(CHECK, os.path.join(tmp, "build"), "--source", src)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stdout)


class LayeringCheckConfigures(unittest.TestCase):
    def test_a_new_build_folder_gets_the_generator_the_build_scripts_use(self):
        # The test command builds with Ninja in the folder the check configured first; a folder
        # made with another generator stopped that build.
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            make_tree(src, {})
            build = os.path.join(tmp, "build")
            self.assertEqual(run(CHECK, build, "--source", src).returncode, 0)
            with open(os.path.join(build, "CMakeCache.txt")) as fh:
                self.assertIn("CMAKE_GENERATOR:INTERNAL=Ninja", fh.read())


class IncludeRewrite(unittest.TestCase):
    def test_bare_and_relative_includes_get_their_root_path(self):
        with tempfile.TemporaryDirectory() as tmp:
            make_tree(tmp, {
                "top/fixTop.cpp": '#include "fixTop.h"\n#include "../low/fixLow.h"\n#include  "fixMid.h"\n'
                                  '#include <vector>\n#include "generated_moc.cpp"\nint top();\n',
                "tests/mid/midTest.cpp": '#include "midFixture.h"\nint main() {}\n',
            })
            check = run(REWRITE, "--check", "--root", tmp)
            self.assertEqual(check.returncode, 1)
            self.assertIn('"../low/fixLow.h" -> "low/fixLow.h"', check.stdout)
            self.assertEqual(run(REWRITE, "--root", tmp).returncode, 0)
            with open(os.path.join(tmp, "top/fixTop.cpp")) as fh:
                self.assertEqual(fh.read(), '#include "top/fixTop.h"\n#include "low/fixLow.h"\n'
                                            '#include  "mid/fixMid.h"\n#include <vector>\n'
                                            '#include "generated_moc.cpp"\nint top();\n')
            with open(os.path.join(tmp, "tests/mid/midTest.cpp")) as fh:
                self.assertEqual(fh.read(), '#include "tests/mid/midFixture.h"\nint main() {}\n')
            # Once written from the root, a second run changes nothing and the check passes.
            self.assertEqual(run(REWRITE, "--check", "--root", tmp).returncode, 0)
            self.assertEqual(run(CHECK, os.path.join(tmp, "build"), "--source", tmp).returncode, 0)

    def test_two_headers_of_one_name_stop_the_rewrite(self):
        with tempfile.TemporaryDirectory() as tmp:
            make_tree(tmp, {"other/fixLow.h": "int low2();\n",
                            "top/fixTop.cpp": '#include "fixLow.h"\nint top();\n'})
            result = run(REWRITE, "--root", tmp)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("could be any of", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
