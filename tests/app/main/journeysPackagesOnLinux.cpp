// The program's saved packages (layouts and lab notebooks are folders) on a Linux desktop: no
// AppleDouble "._" file is written beside or inside what the program saves (their type and
// creator go into extended attributes), and a package reaches the running copy from the
// desktop's "Open With" (a double-click cannot: the desktop types every folder as a folder).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPackagesOnLinux {

namespace packagesOnLinuxJourney {

// The image opened at the start appended to a new layout, saved as `path` through File › Save
// and its panel; waits until the package is written.
void saveImageInANewLayout(const QString& path)
{
    journeySteps::appendImageToANewLayout(QStringLiteral("cell.tif"));
    bringToFront(QStringLiteral("untitled"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(path);
    const QString title = QFileInfo(path).fileName();
    waitFor(QStringLiteral("the layout saved in its package"), [title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v && v->layout() && !v->layout()->isDirty() && v->layout()->isFileValid();
    });
    waitFileWritten(path + QStringLiteral("/parameters"));
}

} // namespace packagesOnLinuxJourney

using namespace packagesOnLinuxJourney;

// A layout saved, the image's frames exported as Igor Text and as Igor binary waves, and the
// preferences saved from File › Update Preference file: nothing in the journey's folder (the
// program's settings included) is an AppleDouble "._" file, and the files carry their type and
// creator in the "user.com.apple.FinderInfo" attribute, as Python's os.getxattr reads it.
JOURNEY(packages_and_igor_exports_write_no_appledouble_files)
{
    const QString tif = journeySteps::writeCellPicture();
    const QString record = journeySteps::writeRampRecord(QStringLiteral("ramp.DTA"));
    start({tif, record});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindow(QStringLiteral("ramp"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString layout = folder() + QStringLiteral("/fig1.layout");
    saveImageInANewLayout(layout);

    step(QStringLiteral("the image's frames as Igor Text"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.tif"));
    const QString igorText = journeySteps::igorTextOfAllFrames();

    step(QStringLiteral("the A/D record as Igor binary waves"));
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Igor binary file(s)")});
    const QString waves = folder() + QStringLiteral("/waves");
    answerSavePanel(waves);
    waitFor(QStringLiteral("the Igor binary waves written"), [waves] {
        return !QDir(waves).entryList({QStringLiteral("*.ibw")}, QDir::Files).isEmpty() && programIdle();
    });

    step(QStringLiteral("the preferences saved"));
    const QString preferences = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Update Preference file")});
    waitFileWritten(preferences);

    const QString found = python(QStringLiteral(
        "import os, sys\n"
        "doubles, typed = [], []\n"
        "for root, dirs, files in os.walk(sys.argv[1]):\n"
        "    for n in files + dirs:\n"
        "        if n.startswith('._'): doubles.append(os.path.relpath(os.path.join(root, n), sys.argv[1]))\n"
        "paths = [os.path.join(sys.argv[2], 'parameters'), sys.argv[3], sys.argv[5]]\n"
        "paths += [os.path.join(sys.argv[4], n) for n in sorted(os.listdir(sys.argv[4]))]\n"
        "for p in paths:\n"
        "    try: typed.append(os.getxattr(p, 'user.com.apple.FinderInfo')[:8].decode('latin-1'))\n"
        "    except OSError: typed.append('none')\n"
        "print(' '.join(doubles) or '-', ' '.join(typed))\n"),
        {folder(), layout, igorText, waves, preferences}).trimmed();
    step(QStringLiteral("AppleDouble files, then the codes of the layout's stream, the Igor Text, the preferences and the waves: ") +
         found);
    check(found.startsWith(QStringLiteral("- ")), QStringLiteral("no \"._\" file anywhere: ") + found);
    const QStringList codes = found.section(QLatin1Char(' '), 1).split(QLatin1Char(' '));
    // The Igor Text file is written with no codes of its own ("????"), which are not kept.
    check(codes.size() >= 4 && codes[0] == QStringLiteral("qvLYqvRn") && codes[2] == QStringLiteral("qvPfqvRn") &&
              codes[3] == QStringLiteral("IGBWIGR0"),
          QStringLiteral("the layout, the preferences and the Igor binary waves carry their codes: ") + found);
    quit();
}

// The saved layout handed over from the desktop. A folder is typed "inode/directory" by its
// kind, whatever its name (GLib types no folder by a name pattern), so `gio open` or a double-click
// opens the folder in the file manager, with the program's types installed or not; the desktop
// entry that the run command installs opens it from "Open With" (`gio launch`), and the second
// start hands it to the running copy.
JOURNEY(packages_reach_the_running_copy_through_open_with)
{
    const QString tif = journeySteps::writeCellPicture();
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString layout = folder() + QStringLiteral("/fig1.layout");
    saveImageInANewLayout(layout);
    const size_t saved = onMain([] { return journeySteps::layoutViewIn(QStringLiteral("fig1.layout"))->layout()->elements().size(); });
    bringToFront(QStringLiteral("fig1.layout"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("fig1.layout"));

    // The desktop entry and the program's types, as the run command installs them for the user.
    const QString data = folder() + QStringLiteral("/desktop");
    const QString script = QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/scripts/install-desktop-entry.sh");
    run(QStringLiteral("/usr/bin/env"), {QStringLiteral("XDG_DATA_HOME=") + data, script, programPath()});
    const QString typed = run(QStringLiteral("/usr/bin/env"),
                              {QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_DATA_DIRS=/usr/share"),
                               QStringLiteral("gio"), QStringLiteral("info"), QStringLiteral("-a"),
                               QStringLiteral("standard::content-type"), layout});
    step(QStringLiteral("gio says: ") + typed.simplified());
    check(typed.contains(QStringLiteral("standard::content-type: inode/directory")),
          QStringLiteral("the desktop types the package as a folder (the README says a double-click cannot hand it over)"));

    step(QStringLiteral("Open With › Qorvane on the package"));
    run(QStringLiteral("/usr/bin/env"), {QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("gio"),
                                         QStringLiteral("launch"), data + QStringLiteral("/applications/qorvane.desktop"),
                                         layout});
    waitWindow(QStringLiteral("fig1.layout"), 120000);
    // In this process: the running copy took it over.
    waitFor(QStringLiteral("the layout read with what was saved"), [saved] {
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("fig1.layout"));
        return v && v->layout() && v->layout()->elements().size() == saved;
    });
    quit();
}

} // namespace qvj_journeysPackagesOnLinux
