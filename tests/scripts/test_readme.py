"""The README's commands, paths, menu items, texts and numbers, checked against the tree.

A README sentence that names a script, a folder, a menu item or a message the program no longer
has misleads every new user; these checks read the README and the sources and fail on each name
that has drifted.
"""
import glob
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(ROOT, "README.md")


def readme_text():
    with open(README, encoding="utf-8") as f:
        return f.read()


def readme_flat():
    """The README with every run of white space made one space, so wrapped phrases match."""
    return " ".join(readme_text().split())


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def tracked(*patterns):
    out = subprocess.run(["git", "-C", ROOT, "ls-files", *patterns], capture_output=True, text=True, check=True)
    return out.stdout.split()


def program_sources():
    """Every tracked source and script of the program, tests left out: what the program itself says."""
    files = tracked("*.cpp", "*.h", "*.sh", "*.py", "*.txt", "*.in", "CMakeLists.txt")
    return {f: read(f) for f in files if not f.startswith("tests/")}


def code_spans(text):
    """The inline code of the README and the lines of its code blocks."""
    blocks = re.findall(r"^```[^\n]*\n(.*?)^```", text, flags=re.S | re.M)
    inline = re.sub(r"^```[^\n]*\n.*?^```", "", text, flags=re.S | re.M)
    spans = [" ".join(s.split()) for s in re.findall(r"`([^`]+)`", inline)]
    return spans + [line.split("#", 1)[0] for b in blocks for line in b.splitlines()]


def expand_braces(path):
    m = re.search(r"\{([^{}]*)\}", path)
    if not m:
        return [path]
    out = []
    for alt in m.group(1).split(","):
        out += expand_braces(path[: m.start()] + alt + path[m.end():])
    return out


def install_destinations():
    dests = set()
    for f in tracked("CMakeLists.txt", "*/CMakeLists.txt"):
        for d in re.findall(r"DESTINATION\s+([\w./-]+)", read(f)):
            dests.add(d.rstrip("/"))
    return dests


class ScriptsTest(unittest.TestCase):
    def test_every_script_named_exists_and_parses(self):
        text = readme_text()
        named = sorted(set(re.findall(r"(?<![\w/.-])(?:\./)?(scripts/[\w.-]+)", text)))
        self.assertIn("scripts/run.sh", named)
        self.assertIn("scripts/test.sh", named)
        for rel in named:
            path = os.path.join(ROOT, rel)
            with self.subTest(script=rel):
                self.assertTrue(os.path.isfile(path), rel + " is named in the README but missing")
                if rel.endswith(".sh"):
                    self.assertTrue(os.access(path, os.X_OK), rel + " is not executable")
                    r = subprocess.run(["bash", "-n", path], capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stderr)
                elif rel.endswith(".py"):
                    self.assertTrue(os.access(path, os.X_OK), rel + " is not executable")
                    with open(path, encoding="utf-8") as f:
                        compile(f.read(), path, "exec")   # a syntax error fails here

    def test_options_named_for_a_script_are_in_its_help(self):
        # The options the README gives each script, which the script's own --help must list.
        options = {"scripts/check-compile-alone.py": ["--since-file", "--record", "--no-cache"]}
        text = readme_flat()
        for rel, flags in options.items():
            r = subprocess.run([sys.executable, os.path.join(ROOT, rel), "--help"], capture_output=True, text=True,
                               timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            for flag in flags:
                with self.subTest(script=rel, option=flag):
                    self.assertIn("`" + flag, text, "the README no longer names " + flag)
                    self.assertIn(flag, r.stdout)

    def test_arguments_and_defaults_of_the_shell_scripts(self):
        text = readme_flat()
        self.assertIn("./scripts/fuzz.sh [reader|all] [seconds]", text)
        self.assertIn("(default 60;", text)
        fuzz = read("scripts/fuzz.sh")
        self.assertRegex(fuzz, r"seconds=\$\{2:-60\}")
        self.assertIn("QV_FUZZ_PARALLEL", fuzz)
        self.assertIn("QV_FUZZ_CORES", fuzz)
        self.assertIn("QV_FUZZ_RECORD", fuzz)
        readers = read("fuzz/readers.txt").split()
        self.assertIn("tiff", readers, "the README's example ./scripts/fuzz.sh tiff 600")
        self.assertIn("prefrecord", readers)

        self.assertIn("`scripts/bench-table.sh [build] [before-build]`", text)
        self.assertIn("(`QV_BENCH_CORE`, default 12)", text)
        bench = read("scripts/bench-table.sh")
        self.assertIn("${QV_BENCH_CORE:-12}", bench)
        self.assertIn("QV_BENCH_ROWS", bench)
        self.assertRegex(bench, r'build=\$\(cd "\$\{1:-')

        self.assertIn("`build-app/`", text)
        self.assertIn("build-app", read("scripts/run.sh"))
        self.assertIn("install-desktop-entry.sh", read("scripts/run.sh"))

    def test_environment_variables_and_options_are_read(self):
        text = readme_text()
        sources = program_sources()
        bench_sources = {f: read(f) for f in tracked("bench/*")}
        everything = "\n".join(list(sources.values()) + list(bench_sources.values()))
        names = set(re.findall(r"\bQV_[A-Z0-9_]+", text))
        self.assertIn("QV_STARTUP_BASELINE", names)
        for name in sorted(names):
            with self.subTest(name=name):
                self.assertIn(name, everything)
        cmake = "\n".join(read(f) for f in tracked("CMakeLists.txt", "cmake/*"))
        for name in sorted(set(re.findall(r"-D(QV_[A-Z0-9_]+)", text))):
            with self.subTest(option=name):
                self.assertRegex(cmake, r"option\(\s*" + name + r"\b|set\(\s*" + name + r"\b[^)]*CACHE")


class PathsTest(unittest.TestCase):
    def test_every_repository_path_named_exists(self):
        top = {d for d in os.listdir(ROOT) if os.path.isdir(os.path.join(ROOT, d)) and not d.startswith(("build", "."))}
        dests = install_destinations()
        checked = 0
        for span in code_spans(readme_text()):
            for word in span.split():
                word = word.strip('"')
                if word.startswith("#include"):
                    continue
                first = word.split("/")[0]
                if first not in top or "/" not in word and not word.endswith("/"):
                    continue
                for path in expand_braces(word):
                    rel = re.sub(r"<[^>]*>", "*", path).rstrip("/")
                    with self.subTest(path=path):
                        checked += 1
                        if rel in dests:
                            continue   # a folder the install writes, not one of the tree
                        self.assertTrue(glob.glob(os.path.join(ROOT, rel)), path + " is named in the README but missing")
        self.assertGreater(checked, 20)

    def test_included_header_example_exists(self):
        m = re.search(r'`#include "([^"]+)"`', readme_text())
        self.assertTrue(m)
        self.assertTrue(os.path.isfile(os.path.join(ROOT, m.group(1))))

    def test_desktop_search_extractor_and_its_recoll_files(self):
        text = readme_flat()
        cmake = read("importer/extract/CMakeLists.txt")
        self.assertIn("add_executable(qorvane-layout-extract", cmake)
        main = read("importer/extract/layoutExtractMain.cpp")
        for flag in ("--html", "--mime-type"):
            self.assertIn("`" + flag + "`", text)
            self.assertIn('"' + flag + '"', main)
        self.assertIn("`share/qorvane/recoll/`", text)
        self.assertRegex(cmake, r"install\(FILES recoll/mimeconf recoll/mimemap recoll/recoll.conf DESTINATION "
                                r"share/qorvane/recoll\)")
        self.assertIn("`rclqorvane`", text)
        self.assertIn("install(PROGRAMS recoll/rclqorvane", cmake)


class BuildNamesTest(unittest.TestCase):
    def test_built_programs_named_are_targets_of_their_folders(self):
        # `build/bench/plot/plot_bench` must be a target made by bench/plot/CMakeLists.txt.
        named = set()
        for span in code_spans(readme_text()):
            for word in span.split():
                m = re.fullmatch(r"build(?:-[a-z]+)?/([\w/]+)/(\w+)", word)
                if m:
                    named.add((m.group(1), m.group(2)))
        self.assertIn(("bench/app/main", "app_startup_bench"), named)
        self.assertIn(("tests/app/main", "qorvane_journeys"), named)
        for folder, target in sorted(named):
            with self.subTest(target=target):
                cmake = read(folder + "/CMakeLists.txt")
                self.assertRegex(cmake, r"(add_executable\(|NAME )" + target + r"\b")

    def test_screenshots_named_are_written_by_tests(self):
        text = readme_text()
        shots = set(re.findall(r"`(\w+)\.png`", text))
        self.assertGreaterEqual(len(shots), 4)
        tests = "\n".join(read(f) for f in tracked("tests/*.cpp"))
        for shot in sorted(shots):
            with self.subTest(screenshot=shot):
                self.assertRegex(tests, r'QV_BINARY_DIR[^;]*"/?' + shot + r'(\.png)?"')

    def test_test_names_labels_and_marks(self):
        text = readme_flat()
        self.assertIn("`ctest --test-dir build-asan -L journey`", text)
        journeys = read("tests/app/main/CMakeLists.txt")
        self.assertIn("LABELS journey", journeys)
        self.assertIn("`fuzz_regression_tests`", text)
        self.assertRegex(read("tests/fuzz/CMakeLists.txt"), r"qv_test\(NAME fuzz_regression_tests\b")
        sources = "\n".join(read(f) for f in tracked("tests/app/main/journeys*.cpp"))
        for mark in ("// needs: xvfb", "// needs: xvfb 1600x1000"):
            with self.subTest(mark=mark):
                self.assertIn("`" + mark + "`", text)
                self.assertRegex(sources, r"(?m)^" + re.escape(mark) + r"$")
        self.assertIn('"^// needs: xvfb ([0-9]+x[0-9]+)"', journeys)
        self.assertIn("on a 1600 × 1200 screen unless the mark names another size", text)
        self.assertIn("1600x1200", journeys)

    def test_journey_steps_named(self):
        text = readme_flat()
        header = read("tests/app/main/journey.h")
        for name in ("onMain", "runOnMain", "waitFor", "pause"):
            with self.subTest(step=name):
                self.assertIn("`" + name + "`", text)
                self.assertRegex(header, r"\b" + name + r"\(")
        # "with a deadline of a minute": the waits' default.
        self.assertIn("with a deadline of a minute", text)
        self.assertRegex(header, r"void waitFor\([^;]*int timeoutMs = 60000\);")
        self.assertIn("(`runQorvane`, which `main` calls)", text)
        self.assertIn("return runQorvane(argc, argv);", read("app/main/main.cpp"))

    def test_dbus_names(self):
        text = readme_flat()
        bus = read("app/scriptingBus.cpp") + read("app/model/scriptRequest.cpp")
        self.assertIn("`org.qorvane.Qorvane`", text)
        self.assertIn('"org.qorvane.Qorvane"', bus)
        for name in ("documents", "images", "ads", "name", "close", "print", "frame", "zFrame", "magnification",
                     "export", "plots", "showQvNeuron", "dataID", "setDataID"):
            with self.subTest(method=name):
                self.assertIn("`" + name + "`", text)
                self.assertIn('"' + name + '"', bus)


# Each menu path of the README in "Menu › Item" form, with where the program builds each title:
# (file, literal). None for a path of another program's menus.
MENU_PATHS = {
    "Qorvane › Quit Qorvane": [("app/qvrn_cocoa.cpp", "Quit Qorvane")],
    "Misc Option › Speech Recognition": [("app/appMenus.cpp", "Misc Option"), ("app/appMenus.cpp", "Speech Recognition")],
    "ImageOption(each image) › QvNeuron › show": [("app/BioImageOptionMenus.cpp", "ImageOption(each image)"),
                                                  ("app/BioImageOptionMenus.cpp", "QvNeuron"),
                                                  ("app/BioImageOptionMenus.cpp", "show")],
    "File › Load Waves › Load Igor Text": None,   # Igor Pro's own menu
    "Import › from Igor": [("app/appMenus.cpp", "Import"), ("app/appMenus.cpp", "from Igor")],
    "File › Import › auto correlation data as text": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Import"),
                                                      ("app/appMenus.cpp", "auto correlation data as text")],
    "Window › Zoom": [("app/appMenus.cpp", "Window"), ("app/appMenus.cpp", "Zoom")],
    "Window › Oscillo": [("app/appMenus.cpp", "Window"), ("ephys/online/view/AdOnline.cpp", "Oscillo")],
    'Devices › "Rig devices..."': [("app/appMenus.cpp", "Devices"), ("app/appMenus.cpp", "Rig devices...")],
    'Devices › "Focus Control..."': [("app/appMenus.cpp", "Devices"), ("app/appMenus.cpp", "Focus Control...")],
    "Devices › Focus Control...": [("app/appMenus.cpp", "Devices"), ("app/appMenus.cpp", "Focus Control...")],
    'Devices › "Stage Controller..."': [("app/appMenus.cpp", "Devices"), ("app/appMenus.cpp", "Stage Controller...")],
    "File › Export › IPLab...": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Export"),
                                 ("app/BioImageWindow.cpp", "IPLab...")],
    "File › Export › TIFF...": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Export"),
                                ("app/BioImageWindow.cpp", "TIFF...")],
    'File › Export › "Movie file..."': [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Export"),
                                        ("app/BioImageWindow.cpp", "Movie file...")],
    'File › Export › "3D Movie file..."': [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Export"),
                                           ("app/BioImageWindow.cpp", "3D Movie file...")],
    "File › New › from Clipboard": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "New"),
                                    ("app/appMenus.cpp", "from Clipboard")],
    "File › Open": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Open")],
    'File › "Page Setup..."': [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Page Setup...")],
    'File › "Print..."': [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Print...")],
    "File › Close": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Close")],
    "File › Save": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Save")],
    "File › Save as...": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Save as...")],
    "File › Export": [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Export")],
    'File › Export › "a PDF file"': [("app/appMenus.cpp", "File"), ("app/appMenus.cpp", "Export"),
                                     ("app/appMenus.cpp", "a PDF file")],
    "Layout › zoom...": [("app/appMenus.cpp", "Layout"), ("app/appMenus.cpp", "zoom...")],
    "Edit › Copy": [("app/appMenus.cpp", "Edit"), ("app/appMenus.cpp", "Copy")],
    "Edit › Cut": [("app/appMenus.cpp", "Edit"), ("app/appMenus.cpp", "Cut")],
    "Edit › Select All": [("app/appMenus.cpp", "Edit"), ("app/appMenus.cpp", "Select All")],
    "Edit › Log": [("app/appMenus.cpp", "Edit"), ("app/appMenus.cpp", "Log")],
    "Open With › Qorvane": None,   # the file manager's menu
    "Projections › Sum": [("lib/QvNeuron/ns/src/gui/nscommands.cpp", "Projections"),
                          ("lib/QvNeuron/ns/src/gui/nscommands.cpp", "Sum")],
}


class MenusTest(unittest.TestCase):
    def test_every_menu_path_is_listed_here(self):
        text = readme_flat()
        covered = [False] * len(text)
        for path in MENU_PATHS:
            for m in re.finditer(re.escape(path) + r"(?!\w)", text):
                for i in range(m.start(), m.end()):
                    covered[i] = True
        for m in re.finditer("›", text):
            with self.subTest(at=text[max(0, m.start() - 40):m.end() + 40]):
                self.assertTrue(covered[m.start()], "a menu path of the README that this test does not check")

    def test_every_menu_item_named_is_built(self):
        text = readme_flat()
        for path, titles in MENU_PATHS.items():
            if titles is None:
                continue
            with self.subTest(path=path):
                self.assertTrue(re.search(re.escape(path) + r"(?!\w)", text), "listed here but no longer in the README")
                for rel, title in titles:
                    self.assertTrue('"' + title + '"' in read(rel), "{}: no \"{}\" in {}".format(path, title, rel))

    def test_window_menu_zoom_and_devices_items_have_commands(self):
        menus = read("app/appMenus.cpp")
        # The Devices items are appended with their command constants, and each is handled.
        for const, title in (("kStageController", "Stage Controller..."), ("kFocusControl", "Focus Control..."),
                             ("kRigDevices", "Rig devices...")):
            with self.subTest(item=title):
                self.assertIn('appendItemf({}, "{}")'.format(const, title), menus)
                self.assertRegex(menus, r"case " + const + r":")


# Double-quoted texts of the README that are not the program's own words: example file names,
# what a user says, names other readers give, and the README's own references.
NOT_PROGRAM_TEXTS = {
    "<name>_r2", "<name>_r3",                   # wave names, "<name>" standing for the image's
    "EEG X14/BP3", "EEG X15/BP4",               # what the channels were called before
    "Windows open by one placement rule",       # a reference to a README item
    "a.dts.tif", "cells(3).tif",                # example data files
    "close the door behind you",                # talk that is no command
    "layout backup (NAME).layout",              # a pattern, NAME standing for the layout's
    "sequence/core/SeqImage.h",                 # the include example, checked as a path
    "text backup (NAME).txt",                   # a pattern, NAME standing for the window's
    "raw1_1", "raw1_smooth",                    # example wave and plot names of a plot "raw1"
}


# Numbers the README gives, each beside the source line that makes it: (README phrase, file,
# regular expression of the source).
NUMBERS = [
    ("is refused beyond 33,554,432 pixels (8192 × 4096)", "platform/gui/PictureReaderNS.h",
     r"kMaxPicturePixels = int64_t\(1\) << 25;"),
    ("the readers' allocation limit is 256 MiB", "platform/gui/PictureReaderNS.h",
     r"kPictureAllocationLimitMiB = int\(kMaxPicturePixels \* 8 >> 20\);"),
    ("more than twice the pixel data the file holds (beyond 64 KiB)", "platform/gui/PictureReaderNS.cpp",
     r"kFileSlackBytes = 64 \* 1024;"),
    ("a reply is read for at most 2 s and at most 4,096 bytes", "devices/AOMdriver.h",
     r"replyLimitMs = 2000\.0;[\s\S]*replyLimitBytes = 4096;"),
    ("the simplex minimiser stops at the relative tolerance 1e-10", "fcs/fccsMinimizers.h", r"double ftol = 1e-10;"),
    ("a two-axis Sigma controller at 9600 baud", "devices/SerialPort.h", r"int32_t baud = 9600;"),
    ("2 µm a pulse, ±50 mm on both axes", "devices/RigDevices.h",
     r"pulsesPerMm = 500\.0;[^\n]*\n\s*double halfTravelMm = 50\.0;"),
    ("the first 65,535 particles each have a label of their own", "view3d/StackSurface.cpp",
     r"uint16_t\(std::min\(i, 65534\) \+ 1\)"),
]


class NumbersTest(unittest.TestCase):
    def test_numbers_given_are_the_programs(self):
        text = readme_flat()
        for phrase, rel, pattern in NUMBERS:
            with self.subTest(phrase=phrase):
                self.assertIn(phrase, text)
                self.assertRegex(read(rel), pattern)

    def test_picture_limits_agree(self):
        # The README's three figures of one limit against the source's shift and allocation rule.
        text = readme_flat()
        m = re.search(r"refused beyond ([\d,]+) pixels \((\d+) × (\d+)\)", text)
        pixels, w, h = int(m.group(1).replace(",", "")), int(m.group(2)), int(m.group(3))
        self.assertEqual(w * h, pixels)
        shift = int(re.search(r"kMaxPicturePixels = int64_t\(1\) << (\d+);", read("platform/gui/PictureReaderNS.h")).group(1))
        self.assertEqual(1 << shift, pixels)
        mib = int(re.search(r"allocation limit is (\d+) MiB", text).group(1))
        self.assertEqual(pixels * 8 >> 20, mib)
        per_mm = float(re.search(r"pulsesPerMm = ([\d.]+);", read("devices/RigDevices.h")).group(1))
        um = float(re.search(r"(\d+) µm a pulse", text).group(1))
        self.assertAlmostEqual(1000.0 / per_mm, um)


class TextsTest(unittest.TestCase):
    def test_quoted_texts_are_the_programs(self):
        text = readme_flat()
        quoted = set(re.findall(r'"([^"]+)"', text))
        blob = "\n".join(program_sources().values())
        for q in sorted(quoted - NOT_PROGRAM_TEXTS):
            with self.subTest(text=q):
                self.assertTrue(q in blob, "the README quotes a text the program does not have")
        for q in sorted(NOT_PROGRAM_TEXTS):
            with self.subTest(listed=q):
                self.assertIn(q, quoted, "listed here but no longer quoted in the README")

    def test_layout_backup_name(self):
        # The pattern above, as the program makes it.
        self.assertIn('"layout backup (NAME).layout"', readme_flat())
        self.assertTrue(any("layout backup (" in s for s in program_sources().values()))

    def test_debian_packages_named_are_installed_by_the_commands(self):
        text = readme_flat()
        listed = set()
        for line in read("scripts/debian-packages.txt").splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                listed.update(line.split())
        named = set(re.findall(r"Debian's `([\w.+-]+)`", text))
        named.update(re.findall(r"\(`([\w.+-]+)`, installed by the commands above\)", text))
        self.assertIn("r-base-core", named)
        for pkg in sorted(named):
            with self.subTest(package=pkg):
                self.assertIn(pkg, listed)

    def test_counts_given(self):
        text = readme_flat()
        self.assertIn("The 42 cursors are the program's own drawings.", text)
        cursors = re.findall(r'\{\d+, "Cursor\w+", -?\d+, -?\d+\}', read("ui/CursorNS.cpp"))
        self.assertEqual(len(cursors), 42)

    def test_speech_command_counts(self):
        text = readme_flat()
        source = read("app/model/speechCommands.cpp")
        words = 0
        for fn in ("speechGeneralWords", "speechRigWords"):
            body = re.search(fn + r"\(\)\s*\{\s*static const QStringList w\{(.*?)\};", source, flags=re.S)
            self.assertTrue(body, fn)
            words += len(re.findall(r'"[^"]+"', body.group(1)))
        m = re.search(r"hears the (\d+) command words", text)
        self.assertTrue(m)
        self.assertEqual(int(m.group(1)), words)
        # The voice trial: every command word in every voice, each heard as itself, as another
        # command or as none.
        voices = re.search(r"ten voices \(espeak-ng's ([^;]*); flite's ([^)]*)\)", text)
        self.assertTrue(voices)
        names = re.split(r", | and ", voices.group(1)) + re.split(r", | and ", voices.group(2))
        self.assertEqual(len(names), 10, names)
        trial = re.search(r"of the (\d+) command words said in each voice, (\d+) of (\d+) come through, (\d+) are heard "
                          r"as another command and (\d+) as none", text)
        self.assertTrue(trial)
        said, through, total, other, none = map(int, trial.groups())
        self.assertEqual(said, words)
        self.assertEqual(total, said * len(names))
        self.assertEqual(through + other + none, total)


if __name__ == "__main__":
    unittest.main()
