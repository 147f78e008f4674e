// The end of the session while the program asks or works, the quit after A/D and layout work,
// the keys that answer dialogs, and the Log's place kept from one start to the next.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "acquisition/BioImageDialog.h"
#include "app/model/imageDocuments.h"
#include "app/shellGlue.h"
#include "core/pref.h"
#include "ephys/windows/view/AdMeta.h"
#include "ui/wincNS.h"
#include "core/geometry.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <memory>

using namespace journey;

namespace qvj_journeysQuit2 {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace quit2Journey {

const QString kSaveQuestion = QStringLiteral("has:This layout has been modified.");
const QString kTiffReadOptionsTitle = QStringLiteral("TIFF read options");
const QString kCameraPanel = QStringLiteral("CCD");

// The desktop folder of the journey's account: where the program keeps its backups.
QString backupFolder() { return folder() + QStringLiteral("/home/Desktop"); }

// A 12-page 16-bit TIFF written by tifffile without axes: the read options ask how to take it.
QString writePages(const QString& name)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:12, 0:40, 0:50]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 10 * t + x + 2 * y).astype(numpy.uint16))\n"),
           {tif});
    return tif;
}

// Waits until a layout's window is the key window.
void waitForLayoutKey(const QString& what)
{
    waitFor(what, [] {
        QWidget* w = QApplication::activeWindow();
        return w && w->isVisible() && w->findChild<LayoutView*>() != nullptr;
    });
}

// An image appended to a new layout, then Quit: the layout's save question is up.
void quitWithTheSaveQuestionUp()
{
    const QString tif = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], (numpy.indices((40, 50)).sum(axis=0) * 30).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitForLayoutKey(QStringLiteral("the new layout is the key window"));
    bringToFront(QStringLiteral("cell.tif"));
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("append to Layout")});
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(kSaveQuestion);
}

// Sends the termination signal and answers how many seconds the program took to end.
double secondsToEndAfter(int signal)
{
    QElapsedTimer clock;
    clock.start();
    terminate(signal);
    return double(clock.elapsed()) / 1000.0;
}

// The program's A/D packets: the two sweeps of an ABF sample as neo reads them, each written as
// a packet (the 692-byte little-endian header, the samples as counts of 0.01 mV, the 4-byte
// trailer) into "ramp.dta" in the folder given.
const char* const kWriteRampPackets = R"(
import sys, struct, numpy as np, neo
abf, dest = sys.argv[1], sys.argv[2]
block = neo.io.AxonIO(abf).read_block(lazy=False)
sweeps = [np.asarray(seg.analogsignals[0].rescale('mV').magnitude)[:, 0] for seg in block.segments]
scale = 0.01
interval = 0.05e-3
packets = bytearray()
k = -1
for v in sweeps:
    k += 1
    counts = np.clip(np.round(v / scale), -32767, 32767).astype('<i2')
    n = counts.size
    size = 692 + 2 * n + 4
    h = bytearray(692)
    struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)
    struct.pack_into('<HIH', h, 10, 100, 1700000000 + 60 * k + 2082844800, 128)
    h[18:28] = ('abf%07d' % k).encode()[:10]
    c = ('sweep %d' % (k + 1)).encode()
    h[28:28 + len(c)] = c
    d = n * interval
    struct.pack_into('<dddHIddHH', h, 156, d, 0.0, d, 5, n, 1 / interval, interval * 1e6, 1, 1)
    struct.pack_into('<hh', h, 206, -8000, 8000)
    h[222] = 1
    struct.pack_into('<d', h, 224, scale)
    h[244:246] = b'mV'
    struct.pack_into('<H', h, 256, 1)
    struct.pack_into('<H', h, 260, 65534)
    struct.pack_into('<h', h, 264, -32767)
    packets += h + counts.tobytes() + struct.pack('<I', size)
open(dest + '/ramp.dta', 'wb').write(bytes(packets))
print(len(sweeps))
)";


// The number of elements on the page of the key window's layout (main thread).
int keyLayoutElements()
{
    QWidget* w = QApplication::activeWindow();
    LayoutView* v = w ? w->findChild<LayoutView*>() : nullptr;
    return v && v->layout() ? int(v->layout()->elements().size()) : -1;
}

int imageCount() { return onMain([] { return int(ImageDocumentList::shared().documents().size()); }); }

// The Log window's frame in the program's screen coordinates (main thread).
QRectF logFrame()
{
    auto* w = qobject_cast<WindowNS*>(window(QStringLiteral("Log")));
    return w ? w->frame() : QRectF();
}

// Whether the program run as a process of its own listens for later starts (it has launched).
bool otherRunListens()
{
    return QFileInfo::exists(QDir::tempPath() + QLatin1Char('/') + singleInstanceServerName());
}


// The session ends (a logout) while the layout's save question is up: the program ends at once
// with 0, and the layout is kept, unasked, as a layout package in the desktop folder.
JOURNEY(quit2_terminated_with_the_save_question_up)
{
    quitWithTheSaveQuestionUp();
    const double seconds = secondsToEndAfter(SIGTERM);
    check(seconds < 30, QStringLiteral("the program ended %1 s after the signal").arg(seconds));
    const QString kept = backupFolder() + QStringLiteral("/layout backup (untitled).layout");
    check(QFileInfo(kept + QStringLiteral("/parameters")).size() > 0,
          QStringLiteral("the unsaved layout was kept as %1; the desktop folder holds: %2")
              .arg(kept, QDir(backupFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(QStringLiteral(", "))));
}

// Camera panel 0's live focus runs (Window › CCD, focus) and Quit has answered that the camera
// records; the session then ends: the program ends with 0 within seconds.
JOURNEY(quit2_terminated_while_the_camera_runs_live)
{
    start();
    waitWindow(QStringLiteral("Log"));
    bringToFront(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kCameraPanel});
    waitWindow(kCameraPanel);
    click(kCameraPanel, 34);
    waitFor(QStringLiteral("the focus running"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    waitWindow(QStringLiteral("CCD full frame"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("has:Cannot quit now. Camera is recording."));
    check(!programEnded(), QStringLiteral("the Quit item is refused while the camera runs"));
    const double seconds = secondsToEndAfter(SIGTERM);
    check(seconds < 30, QStringLiteral("the program ended %1 s after the signal").arg(seconds));
}

// A/D and layout work, then Quit: the A/D record window's plot copied into a layout, the layout
// saved, closed, opened again and printed, a second layout saved as a lab notebook; the program
// quits with 0 and (under the sanitizers) nothing leaks.
JOURNEY(quit2_ad_window_and_layouts_then_quit)
{
    const QString abf = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/abf/17o05027_ic_ramp.abf");
    step(QStringLiteral("the peer wrote sweeps: ") + python(QString::fromUtf8(kWriteRampPackets), {abf, folder()}).trimmed());
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QStringLiteral("/ramp.dta")});
    waitWindow(QStringLiteral("ramp"));

    step(QStringLiteral("the record's plot copied and pasted into a new layout"));
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitForLayoutKey(QStringLiteral("the new layout is key"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the plot on the page"), [] { return keyLayoutElements() >= 1; });
    const QString figure = folder() + QStringLiteral("/figure.layout");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(figure);
    waitWindow(QStringLiteral("figure.layout"));
    waitFor(QStringLiteral("the layout written"), [figure] { return QFileInfo(figure + QStringLiteral("/parameters")).size() > 0; });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("figure.layout"));

    step(QStringLiteral("the layout opened again and printed"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({figure});
    waitWindow(QStringLiteral("figure.layout"));
    bringToFront(QStringLiteral("figure.layout"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    const QString figurePdf = folder() + QStringLiteral("/figure.pdf");
    journeySteps::answerPrintDialogToPdf(figurePdf);
    waitFor(QStringLiteral("the PDF written"), [figurePdf] { return QFileInfo(figurePdf).size() > 1000; });

    step(QStringLiteral("a second layout saved as a lab notebook"));
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    const QString notebook = folder() + QStringLiteral("/notes.dizirez");
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Dizirez")});
    answerSavePanel(notebook);
    waitWindow(QStringLiteral("notes.dizirez"));
    bringToFront(QStringLiteral("notes.dizirez"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the plot in the notebook"), [] { return keyLayoutElements() >= 1; });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the notebook written"), [notebook] { return QFileInfo(notebook + QStringLiteral("/parameters")).size() > 0; });
    // The record window owns itself (nothing else does): the quit deletes it, as its close box
    // would, and nothing of it is left over.
    const std::shared_ptr<std::atomic<bool>> alive = onMain([] {
        auto* meta = dynamic_cast<AdMeta*>(windowtOf(qobject_cast<WindowNS*>(window(QStringLiteral("ramp")))));
        return meta ? meta->aliveFlag() : std::shared_ptr<std::atomic<bool>>();
    });
    check(alive && alive->load(), QStringLiteral("the record window \"ramp\" is open"));
    quit();
    check(!alive->load(), QStringLiteral("the quit deleted the record window"));
}

// Return, keypad Enter and Escape answer the TIFF read options as its OK and Cancel do: a frame
// interval typed and Return opens the pages with it; Escape opens nothing; keypad Enter opens.
JOURNEY(quit2_return_and_escape_answer_the_tiff_read_options)
{
    const QString first = writePages(QStringLiteral("first.tif"));
    const QString second = writePages(QStringLiteral("second.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("Return after typing the interval"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({first});
    waitWindow(kTiffReadOptionsTitle);
    setChecked(kTiffReadOptionsTitle, 13, true);
    setChecked(kTiffReadOptionsTitle, 20, true);
    doubleClick(kTiffReadOptionsTitle, 12);
    type(kTiffReadOptionsTitle, 12, QStringLiteral("0.25"));
    key(kTiffReadOptionsTitle, Qt::Key_Return);
    waitWindowGone(kTiffReadOptionsTitle, 20000);
    waitWindow(QStringLiteral("first.tif"));
    check(onMain([] { return Pref(QStringLiteral("tiffMultiframeTimeIntervalSec")).floatValue(0); }) == 0.25f,
          QStringLiteral("Return took the options as OK does (the interval 0.25 s kept)"));

    step(QStringLiteral("Escape"));
    const int before = imageCount();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    waitWindow(kTiffReadOptionsTitle);
    key(kTiffReadOptionsTitle, Qt::Key_Escape);
    waitWindowGone(kTiffReadOptionsTitle, 20000);
    check(imageCount() == before && onMain([] { return window(QStringLiteral("second.tif")) == nullptr; }),
          QStringLiteral("Escape cancelled the open"));

    step(QStringLiteral("keypad Enter"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    waitWindow(kTiffReadOptionsTitle);
    key(kTiffReadOptionsTitle, Qt::Key_Enter, Qt::KeypadModifier);
    waitWindowGone(kTiffReadOptionsTitle, 20000);
    waitWindow(QStringLiteral("second.tif"));
    quit();
}

// Return and Escape answer another of the program's dialogs, Layout › options...: a spacing
// typed and Return keeps it as OK does; another typed and Escape leaves the one kept.
JOURNEY(quit2_return_and_escape_answer_the_layout_options)
{
    const QString options = QStringLiteral("Layout options");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("Log"));
    const double before = onMain([] { return LayoutController::spacing().x; });
    const double kept = before == 17 ? 23 : 17;

    chooseMenu({QStringLiteral("Layout"), QStringLiteral("options...")});
    waitWindow(options);
    type(options, 6, QString::number(kept));
    key(options, Qt::Key_Return);
    waitWindowGone(options, 20000);
    check(onMain([] { return LayoutController::spacing().x; }) == kept,
          QStringLiteral("Return kept the spacing %1 as OK does").arg(kept));

    chooseMenu({QStringLiteral("Layout"), QStringLiteral("options...")});
    waitWindow(options);
    type(options, 6, QStringLiteral("99"));
    key(options, Qt::Key_Escape);
    waitWindowGone(options, 20000);
    check(onMain([] { return LayoutController::spacing().x; }) == kept,
          QStringLiteral("Escape left the spacing as it was, as Cancel does"));
    quit();
}

// The Log stays where it was left: under a window manager (title bar and border, as on a
// desktop), a first run of the program (a process of its own with the journey's settings) stores
// the Log's frame when it ends; the next start shows the Log at exactly that frame.
// needs: xvfb
JOURNEY(quit2_log_window_keeps_its_place_across_starts)
{
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    journeySteps::startWindowManager();
    {
        step(QStringLiteral("a first run, ended by the session's end"));
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(programPath(), {});
        check(first.waitForStarted(30000), QStringLiteral("the first run started"));
        // It listens for later starts once it has launched (the program of this journey has not
        // started yet: the journey's thread looks for itself).
        QElapsedTimer clock;
        clock.start();
        while (!otherRunListens() && clock.elapsed() < 60000)
            pause(50);
        check(otherRunListens(), QStringLiteral("the first run launched"));
        ::kill(pid_t(first.processId()), SIGTERM);
        const bool ended = first.waitForFinished(60000);
        check(ended && first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
              QStringLiteral("the first run ended with 0 (%1, status %2, exit %3)")
                  .arg(ended ? QStringLiteral("ended") : QStringLiteral("still running"))
                  .arg(int(first.exitStatus()))
                  .arg(first.exitCode()));
        check(QFileInfo(pref).size() > 0, QStringLiteral("the first run wrote its settings"));
    }
    start();
    waitWindow(QStringLiteral("Log"));
    const QRectF stored = onMain([] {
        const rectT<double> r = Pref(QStringLiteral("ResultWindow_windowShape")).getRect(rectT<double>(0, 0, 0, 0));
        return QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
    });
    check(stored.width() > 0 && stored.height() > 0, QStringLiteral("the first run stored the Log's frame"));
    const bool same = waitUntil([stored] { return logFrame() == stored; }, 20000);
    const QRectF shown = onMain([] { return logFrame(); });
    check(same, QStringLiteral("the Log shows at its stored frame (%1, %2, %3 x %4); it shows at (%5, %6, %7 x %8)")
                    .arg(stored.x()).arg(stored.y()).arg(stored.width()).arg(stored.height())
                    .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height()));
    quit();
}

} // namespace quit2Journey

} // namespace qvj_journeysQuit2
