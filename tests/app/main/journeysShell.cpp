// The shell: start-up, the Log window, quitting.
#include "tests/app/main/journey.h"
#include "tests/support/testPaths.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <memory>

using namespace journey;

namespace qvj_journeysShell {

JOURNEY(shell_start_and_quit)
{
    start();
    waitWindow(QStringLiteral("Log"));
    quit();
}

// A second start with no file brings the Log window forward in the running copy.
JOURNEY(shell_second_start_without_file)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    post([] {
        if (QWidget* log = window(QStringLiteral("Log")))
            log->hide();
    });
    waitWindowGone(QStringLiteral("Log"));
    startAgain({});
    waitWindow(QStringLiteral("Log"));
    quit();
}

// A file the running copy cannot read: its message is shown there, and the second start ends
// with 0 all the same (it handed the file over).
JOURNEY(shell_second_start_with_a_damaged_file)
{
    const QString bad = folder() + QStringLiteral("/damaged.tif");
    {
        QFile f(bad);
        check(f.open(QIODevice::WriteOnly), QStringLiteral("the damaged file is written"));
        f.write("II*\0\x08\0\0\0\xff\xff", 10);
    }
    start();
    waitWindow(QStringLiteral("Log"));
    startAgain({bad});
    const QString said = answerAlert();
    check(!said.isEmpty(), QStringLiteral("the running copy says why the file does not open"));
    quit();
}

// A file handed over while a dialog is up: it opens once the user is back in the main loop, and
// both dialogs are answered in turn.
JOURNEY(shell_second_start_while_a_dialog_is_up)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.arange(6 * 20 * 30, dtype=numpy.uint16).reshape(6, 20, 30))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    waitFor(QStringLiteral("the open panel"), [] { return QApplication::activeModalWidget() != nullptr; });
    startAgain({tif});
    // The handed-over file waits while the panel is up: its own dialog would sit under the
    // panel, where no click reaches it. The running copy has taken the file when the second
    // start ends, and looks again every 100 ms whether a dialog is up: a timer of 200 ms armed on
    // the main loop now falls due after that look (armed before and due sooner, and timers fire
    // in the order they fall due), however slow the machine.
    auto looked = std::make_shared<std::atomic<bool>>(false);
    runOnMain([looked] { QTimer::singleShot(200, qApp, [looked] { looked->store(true); }); });
    waitFor(QStringLiteral("the program's look at the handed-over file"), [looked] { return looked->load(); });
    check(onMain([] { return window(QStringLiteral("TIFF read options")) == nullptr; }),
          QStringLiteral("no dialog opens under the open panel"));
    step(QStringLiteral("cancel the open panel"));
    post([] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    quit();
}

// The end of the session while the program is idle quits it as the Quit item does.
JOURNEY(shell_terminated_while_idle)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    terminate(SIGTERM);
}

// ... and while a dialog is up: the dialog gives way as its Cancel would, then the quit runs.
JOURNEY(shell_terminated_while_a_dialog_is_up)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    waitFor(QStringLiteral("the open panel"), [] { return QApplication::activeModalWidget() != nullptr; });
    terminate(SIGTERM);
}

// A file opened from the file manager while the program runs: the desktop entry the run command
// installs hands it to the program, whose second start gives it to the running copy.
JOURNEY(shell_opened_from_the_file_manager)
{
    run(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/scripts/install-desktop-entry.sh"), {programPath()});
    // The journey's own choice (the entry leaves TIFF files to whatever the user chose).
    run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("qorvane.desktop"), QStringLiteral("image/tiff")});
    const QString layoutType = run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                                QStringLiteral("application/x-qorvane-layout")});
    check(layoutType.trimmed() == QStringLiteral("qorvane.desktop"), QStringLiteral("layouts open with Qorvane: ") + layoutType);
    const QString tif = folder() + QStringLiteral("/from files.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.arange(4 * 16 * 16, dtype=numpy.uint16).reshape(4, 16, 16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    run(QStringLiteral("gio"), {QStringLiteral("open"), tif});
    // The read options are asked as the TIFF's description leaves them open.
    const QString options = QStringLiteral("TIFF read options");
    waitFor(QStringLiteral("the file opening"), [options] {
        return window(options) || window(QStringLiteral("from files.tif"));
    });
    if (onMain([options] { return window(options) != nullptr; }))
        click(options, 1);
    waitWindow(QStringLiteral("from files.tif"));
    quit();
}

} // namespace qvj_journeysShell
