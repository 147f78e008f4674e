"""The journeys' files compile together in batches whose members change as files are added: a file
whose helpers lie at file scope (or in an anonymous namespace) clashes with another file's helper
of the same name the day both land in one batch. Each journey file therefore keeps its code in a
namespace of its own, opened after its includes and closed at its end.
"""
import glob
import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
JOURNEYS = os.path.join(ROOT, "tests", "app", "main")

HEAD = re.compile(r"^\s*($|//|#|using namespace [\w:]+;$|extern [^(]*;$)")


def file_namespace(text):
    """The namespace that holds the file's code, or None when code stands outside one."""
    lines = text.split("\n")
    i = 0
    in_comment = False
    while i < len(lines):
        line = lines[i].strip()
        if in_comment:
            in_comment = "*/" not in line
        elif line.startswith("/*"):
            in_comment = "*/" not in line
        elif not HEAD.match(lines[i]):
            break
        i += 1
    if i == len(lines):
        return None
    m = re.match(r"^namespace (\w+) \{$", lines[i])
    if not m:
        return None
    tail = [line for line in lines[i + 1:] if line.strip()]
    if not tail or tail[-1] != "} // namespace " + m.group(1):
        return None
    return m.group(1)


class JourneyNamespaces(unittest.TestCase):
    def test_every_journey_file_keeps_its_code_in_a_namespace_of_its_own(self):
        seen = {}
        for path in sorted(glob.glob(os.path.join(JOURNEYS, "*.cpp"))):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if not re.search(r"^JOURNEY\(", text, re.M):
                continue
            name = os.path.basename(path)
            ns = file_namespace(text)
            self.assertIsNotNone(ns, "%s: its code is not in one namespace opened after the includes "
                                     "and closed at the end" % name)
            self.assertNotIn(ns, seen, "%s and %s share the namespace %s" % (seen.get(ns), name, ns))
            seen[ns] = name
        self.assertTrue(seen, "no journey file found")

    def test_the_rule_sees_code_outside_the_namespace(self):
        good = '#include "a.h"\n\nusing namespace journey;\n\nnamespace qvj_a {\nint k = 1;\n} // namespace qvj_a\n'
        self.assertEqual(file_namespace(good), "qvj_a")
        for bad in ('#include "a.h"\nnamespace {\nint k;\n} // namespace\n',
                    '#include "a.h"\nint k;\nnamespace qvj_a {\n} // namespace qvj_a\n',
                    '#include "a.h"\nnamespace qvj_a {\nint k;\n} // namespace qvj_a\nint j;\n'):
            self.assertIsNone(file_namespace(bad), bad)


if __name__ == "__main__":
    unittest.main()
