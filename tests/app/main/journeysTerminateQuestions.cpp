// The end of the session (a logout, `kill`) while the program asks something: each question and
// alert ends as its Cancel does, whatever its buttons' items are, the program ends with 0 within
// seconds, and what was unsaved is kept once. One journey a state, all through one table.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "app/ResultWindow.h"
#include "fitting/view/LongRunProgress.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "layout/view/layoutDrawing.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QDir>
#include <QDirIterator>
#include <QInputDialog>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

using namespace journey;

namespace qvj_journeysTerminateQuestions {

namespace terminateQuestionsJourney {

const QString kCameraPanel = QStringLiteral("CCD");
const QString kSaveQuestion = QStringLiteral("Save the sequence?");
const QString kNoFileAlert = QStringLiteral("has:No file is chosen for the sequence.");
const QString kSaveFailedAlert = QStringLiteral("has:Save failed");
const QString kKeptLine = QStringLiteral("The session ended with the camera's run unsaved");

// The desktop folder of the journey's account: where the program keeps its backups.
QString backupFolder() { return folder() + QStringLiteral("/home/Desktop"); }
QString cameraBackup() { return backupFolder() + QStringLiteral("/image file backup (BioImageDialog_0_seq).dts"); }

// Window › CCD and one run of the offered frames, left unsaved.
void cameraRunTaken()
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kCameraPanel});
    waitWindow(kCameraPanel);
    step(QStringLiteral("a run of the offered frames"));
    click(kCameraPanel, 1);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p && p->status == 0 && p->seqImage.frameCount.load() > 0 && p->seqImage.hasUnsavedRun;
        },
        120000);
}

// The camera's run is kept once, in its backup, and the Log says where, once; no second run was
// started over it.
void checkCameraRunKept(std::shared_ptr<qint64> sizeAtSignal)
{
    atQuit([sizeAtSignal] {
        const QString log = ResultWindow::shared().logPlainText();
        check(log.count(kKeptLine) == 1, QStringLiteral("the Log tells once where the run is kept: ") + log.right(400));
        // On a line of its own, not run on after the entry before it.
        const QStringList lines = log.split(QLatin1Char('\n'));
        check(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(kKeptLine); }),
              QStringLiteral("the Log's note of the kept run begins a line: ") + log.right(400));
        check(log.contains(cameraBackup()), QStringLiteral("the Log names the backup"));
        check(QFileInfo(cameraBackup()).size() == *sizeAtSignal,
              QStringLiteral("the backup holds the run as it was at the signal (%1 bytes, then %2)")
                  .arg(*sizeAtSignal)
                  .arg(QFileInfo(cameraBackup()).size()));
    });
}

// Notes the title of every top-level window shown.
class ShownWindows : public QObject {
public:
    ShownWindows(std::shared_ptr<QStringList> seen, QObject* parent) : QObject(parent), seen_(std::move(seen)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
                seen_->append(w->windowTitle());
        return false;
    }

private:
    std::shared_ptr<QStringList> seen_;
};

// Notes every window shown from now on (main thread): the quit's checks say which.
std::shared_ptr<QStringList> noteWindowsShown()
{
    auto seen = std::make_shared<QStringList>();
    onMain([seen] { qApp->installEventFilter(new ShownWindows(seen, qApp)); });
    return seen;
}

// Waits until Qt's own dialog of the kind is the one taking input: shown, and the modal window
// in front.
template <class Dialog>
void waitQtDialogTakesInput(const QString& what)
{
    waitFor(what + QStringLiteral(" taking input"), [] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        return d && d->isVisible();
    });
}

// The session's start and a picture opened: "cell.tif", a ramp of 16-bit values.
void pictureOpened()
{
    start({journeySteps::writeCellPicture()});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.tif"));
}

// The tracer's window on a z stack with a bright bar along x ("slab.tif"), in front.
const QString kTracerTitle = QStringLiteral("slab.tif fr1 ch1 - QvNeuron");
void tracerOnASlab()
{
    const QString path = folder() + QStringLiteral("/slab.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:48, 0:48]\n"
                          "d = numpy.where((abs(y - 24) <= 3) & (abs(z - 4) <= 2) & (x > 4) & (x < 44), 3000, 200)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    check(journeySteps::openStackInTheTracer(path) == kTracerTitle, QStringLiteral("the tracer's window is up"));
}

struct State {
    // Brings the program to the question or alert, and says what to check of the quit.
    std::function<void(std::shared_ptr<qint64> sizeAtSignal)> reach;
};

// Sends the signal in the state: the program ends with 0 within seconds, the checks of the quit
// hold.
void terminatedIn(const State& state)
{
    auto sizeAtSignal = std::make_shared<qint64>(-1);
    state.reach(sizeAtSignal);
    *sizeAtSignal = QFileInfo(cameraBackup()).size();
    QElapsedTimer clock;
    clock.start();
    terminate(SIGTERM);
    const double seconds = double(clock.elapsed()) / 1000.0;
    step(QStringLiteral("the program's loop ended %1 s after the signal").arg(seconds));
    // A hang is what is caught here; the bound leaves room for a loaded machine.
    check(seconds < 30, QStringLiteral("the program ended %1 s after the signal").arg(seconds));
}

// The camera's "Save the sequence?" question, asked by a second Sequence start over the unsaved
// run: its item 2 is "Save", its Cancel item 6.
const State kCameraSaveQuestion{[](std::shared_ptr<qint64> size) {
    cameraRunTaken();
    click(kCameraPanel, 1);
    waitDialogTakesInput(kSaveQuestion);
    checkCameraRunKept(size);
}};

// The alert of a failed save over that question ("Save" with no file chosen); the question comes
// again behind it.
const State kCameraSaveFailedOverQuestion{[](std::shared_ptr<qint64> size) {
    cameraRunTaken();
    click(kCameraPanel, 1);
    waitDialogTakesInput(kSaveQuestion);
    click(kSaveQuestion, QStringLiteral("Save"));
    waitWindow(kSaveFailedAlert);
    checkCameraRunKept(size);
}};

// The camera panel's own save with no file chosen: its alert.
const State kCameraPanelSaveAlert{[](std::shared_ptr<qint64> size) {
    cameraRunTaken();
    click(kCameraPanel, 2);
    waitWindow(kNoFileAlert);
    checkCameraRunKept(size);
}};

// "Create a rotated image...": its item 2 rotates the displayed frame, its Cancel is item 4; the
// quit makes no rotated image.
const State kRotateDialog{[](std::shared_ptr<qint64>) {
    pictureOpened();
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Create a rotated image...")});
    waitDialogTakesInput(QStringLiteral("Rotated image"));
    // A rotated image would be titled "<name> (<angle>deg)": every window shown from now on is
    // noted (main thread), and none such may come before the program ends.
    auto seen = noteWindowsShown();
    atQuit([seen] {
        check(seen->filter(QStringLiteral("deg)")).isEmpty(),
              QStringLiteral("the quit made no rotated image; windows shown after the signal: ") + seen->join(QStringLiteral(", ")));
    });
}};

// A text file opened and typed into ("note.txt", then an "x" at its end), left unsaved.
void textTyped()
{
    journeySteps::startWithTextFileOpen(QStringLiteral("note.txt"), "cells at 20 C\n");
    journeySteps::typeAtTheEnd(QStringLiteral("note.txt"), Qt::Key_X, QLatin1Char('x'));
}

// The quit drops nothing of the typed text: it is kept in the desktop folder, the file itself
// as it was.
void checkTypedTextKept()
{
    atQuit([] {
        const QString kept = backupFolder() + QStringLiteral("/text backup (note).txt");
        QFile k(kept);
        check(k.open(QIODevice::ReadOnly), QStringLiteral("the unsaved text was kept as ") + kept);
        const QString text = QString::fromUtf8(k.readAll());
        check(text == QStringLiteral("cells at 20 C\nx"), QStringLiteral("the kept text is the one typed: ") + text);
        QFile original(folder() + QStringLiteral("/note.txt"));
        check(original.open(QIODevice::ReadOnly) && original.readAll() == "cells at 20 C\n",
              QStringLiteral("the file itself is as it was (nothing saved unasked over it)"));
    });
}

// The typed text, then File › Close: its save question is up, its item 2 "Don't Save".
const State kTextSaveQuestion{[](std::shared_ptr<qint64>) {
    textTyped();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindow(QStringLiteral("has:is not saved.  Save?"));
    checkTypedTextKept();
}};

// The typed text, then File › Save as...: the save panel (a file dialog on the window) is up.
// The quit saves nowhere and keeps the text.
const State kTextSavePanel{[](std::shared_ptr<qint64>) {
    textTyped();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    waitQtDialogTakesInput<QFileDialog>(QStringLiteral("the save panel"));
    checkTypedTextKept();
    atQuit([] {
        const QStringList written = QDir(folder()).entryList({QStringLiteral("*.rtfd")}, QDir::AllEntries);
        check(written.isEmpty(), QStringLiteral("the quit saved no file from the panel: ") + written.join(QStringLiteral(", ")));
    });
}};

// File › Open: the open panel is up. The quit opens nothing.
const State kOpenPanel{[](std::shared_ptr<qint64>) {
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    waitQtDialogTakesInput<QFileDialog>(QStringLiteral("the open panel"));
    auto seen = noteWindowsShown();
    atQuit([seen] {
        check(seen->isEmpty(), QStringLiteral("the quit opened nothing; windows shown after the signal: ") +
                                   seen->join(QStringLiteral(", ")));
    });
}};

// A picture appended to a new layout (File › New › Layout, then Layout › append to Layout),
// and the font item of the layout's toolbar: the font panel is up. The quit chooses no font, and
// the unsaved layout is kept in the desktop folder.
const State kLayoutFontPanel{[](std::shared_ptr<qint64>) {
    pictureOpened();
    journeySteps::appendImageToANewLayout(QStringLiteral("cell.tif"));
    bringToFront(QStringLiteral("untitled"));
    const QString before = onMain([] { return layoutChosenTextFont().toString(); });
    click(QStringLiteral("untitled"), QStringLiteral("font"));
    waitQtDialogTakesInput<QFontDialog>(QStringLiteral("the font panel"));
    atQuit([before] {
        check(layoutChosenTextFont().toString() == before,
              QStringLiteral("the quit chose no font (%1, then %2)").arg(before, layoutChosenTextFont().toString()));
        const QStringList kept = QDir(backupFolder()).entryList({QStringLiteral("layout backup (untitled)*")}, QDir::AllEntries);
        check(kept.size() == 1, QStringLiteral("the unsaved layout was kept once: ") + kept.join(QStringLiteral(", ")));
    });
}};

// ImageOption › Scale... and its "colour..." button: the colour panel is up over the Scale
// dialog, whose loop waits under it. Both end as their Cancel ends them, one after the other.
const State kScaleColourPanel{[](std::shared_ptr<qint64>) {
    pictureOpened();
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Scale...")});
    waitDialogTakesInput(QStringLiteral("Scale"));
    click(QStringLiteral("Scale"), QStringLiteral("colour..."));
    waitQtDialogTakesInput<QColorDialog>(QStringLiteral("the colour panel"));
    auto seen = noteWindowsShown();
    atQuit([seen] {
        check(seen->isEmpty(), QStringLiteral("nothing more was asked or shown after the signal: ") + seen->join(QStringLiteral(", ")));
    });
}};

// The tracer on a z stack, and its window's close box: the tracer's own question (Ok and
// Cancel) whether to close it and discard its tracing is up. The quit answers Cancel and asks
// nothing more.
const State kTracerCloseQuestion{[](std::shared_ptr<qint64>) {
    tracerOnASlab();
    const QString tracer = kTracerTitle;
    // The close box: the window system asks the window to close.
    post([tracer] {
        if (QWidget* w = window(tracer))
            w->close();
    });
    waitWindow(QStringLiteral("has:Close this QvNeuron window anyway?"));
    // No question of the tracer's comes after the signal (a second close question, or one of
    // the discarding's own).
    auto seen = noteWindowsShown();
    atQuit([seen] {
        check(!seen->contains(QStringLiteral("QvNeuron")),
              QStringLiteral("no question after the signal; windows shown: ") + seen->join(QStringLiteral(", ")));
    });
}};

// File › Export › a PDF file of a picture, and the picture's own name typed into the save
// panel: the refusal ("The file cannot be replaced", a message box over the panel) is up. The
// quit ends both as Cancel: the picture keeps its bytes, no PDF is written.
const State kExportRefusalOverItsPanel{[](std::shared_ptr<qint64>) {
    pictureOpened();
    const QString tif = folder() + QStringLiteral("/cell.tif");
    QFile source(tif);
    check(source.open(QIODevice::ReadOnly), QStringLiteral("the picture read"));
    const QByteArray bytes = source.readAll();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("a PDF file")});
    waitQtDialogTakesInput<QFileDialog>(QStringLiteral("the export's save panel"));
    answerSavePanel(tif);
    waitQtDialogTakesInput<QMessageBox>(QStringLiteral("the refusal"));
    atQuit([tif, bytes] {
        QFile f(tif);
        check(f.open(QIODevice::ReadOnly) && f.readAll() == bytes, QStringLiteral("the picture keeps its bytes"));
        check(!QFileInfo::exists(folder() + QStringLiteral("/cell.pdf")), QStringLiteral("the quit wrote no PDF"));
    });
}};

// The tracer's neurites built from a seed on the bar, the build held at its start (as a long
// build is): its progress sheet is up. The quit cancels the build as the sheet's Cancel does.
const State kTracerBuildSheet{[](std::shared_ptr<qint64>) {
    tracerOnASlab();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    clickAt([] { return journeySteps::tracerViewIn(kTracerTitle); }, journeySteps::tracerViewPointOfPixel(24, 24));
    journeySteps::waitForTracerJob();
    // The build waits at its start until its sheet has gone (or a minute has passed).
    auto sheetGone = std::make_shared<std::atomic<bool>>(false);
    onMain([sheetGone] {
        tracingSetBuildJobProbe([sheetGone](const _WorkspaceResource*) {
            for (int k = 0; k < 12000 && !sheetGone->load(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    });
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Neurites")});
    waitFor(QStringLiteral("the build's sheet up"), [sheetGone] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<QProgressDialog*>(w); sheet && sheet->isVisible()) {
                QObject::connect(sheet, &QDialog::rejected, sheet, [sheetGone] { sheetGone->store(true); });
                QObject::connect(sheet, &QObject::destroyed, [sheetGone] { sheetGone->store(true); });
                return true;
            }
        return false;
    });
    atQuit([sheetGone] {
        check(sheetGone->load(), QStringLiteral("the quit took the build's sheet down"));
        check(!tracingBuildRunning(), QStringLiteral("the build ended with the quit"));
    });
}};

// A stored-pixel image of four spiking pixels (numpy's packet), its correlation fits window, and
// "linear prediction to Igor..." from a curve's row in its browser: the order dialog is up. The
// quit sends no prediction and asks for no folder.
const State kPredictionOrderDialog{[](std::shared_ptr<qint64>) {
    const QString image = folder() + QStringLiteral("/spikes.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) +
               QStringLiteral("import sys, numpy\n"
                              "data = spiking_courses(4, 400, 11, {0: [40, 150], 1: [42, 152], 2: [90, 200], 3: [120, 240]})\n"
                              "write_sparse_packet(sys.argv[1], data.astype(numpy.float32), numpy.arange(400), b'corr01', b'sparse spikes\\0')\n"),
           {image});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    const QString fits = QStringLiteral("corr01 correlation fits");
    const auto tree = [fits] { return journeySpikeTab::fitsBrowserViewport(fits); };
    waitFor(QStringLiteral("the fits window"), [fits] { return window(fits) != nullptr; });
    bringToFront(fits);
    const QPoint rowAt = journeySpikeTab::chooseSecondFitsRow(fits);
    chooseContextMenuItem(tree, rowAt, QStringLiteral("linear prediction to Igor..."));
    waitQtDialogTakesInput<QInputDialog>(QStringLiteral("the order dialog"));
    auto seen = noteWindowsShown();
    atQuit([seen] {
        check(seen->isEmpty(), QStringLiteral("nothing was asked or shown after the signal: ") + seen->join(QStringLiteral(", ")));
        QStringList sent;
        for (QDirIterator it(folder(), {QStringLiteral("*.itx")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            sent << it.next();
        check(sent.isEmpty(), QStringLiteral("the quit sent no prediction to Igor: ") + sent.join(QStringLiteral(", ")));
    });
}};

// A FRAP movie of 160 frames with its two ROIs, and Analyze › FRAP analysis: the fit's search
// runs under its progress window. The quit stops the search as the window's Cancel does: no
// result row in the Log, no fit image.
const State kFrapFitProgress{[](std::shared_ptr<qint64>) {
    const QString name = QStringLiteral("recovery.tif");
    const QString movie = folder() + QLatin1Char('/') + name;
    journeyMovie::writeSpotRecoveryMovie(movie, 8, 0.3, 160, 0.5, 13);
    journeyMovie::openMovie(movie, name, 160);
    journeyMovie::drawMovieRoi(name, 160, 0, 39, 39, 89, 89);
    journeyMovie::drawMovieRoi(name, 160, 1, 136, 16, 152, 40);
    bringToFront(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("FRAP analysis")});
    waitFor(QStringLiteral("the fit's progress window up"), [] {
        QWidget* w = runningProgressWindow();
        return w && w->isVisible();
    }, 120000);
    auto seen = noteWindowsShown();
    atQuit([seen] {
        const QString log = ResultWindow::shared().logPlainText();
        check(!log.contains(QStringLiteral("Fit FRAP file name")), QStringLiteral("the quit made no result row: ") + log.right(400));
        check(!seen->contains(QStringLiteral("fit")), QStringLiteral("the quit showed no fit image; windows shown after the signal: ") +
                                                          seen->join(QStringLiteral(", ")));
        check(runningProgressWindow() == nullptr, QStringLiteral("the progress window went with the quit"));
    });
}};

} // namespace terminateQuestionsJourney

using namespace terminateQuestionsJourney;

JOURNEY(terminated_with_the_camera_save_question_up) { terminatedIn(kCameraSaveQuestion); }
JOURNEY(terminated_with_a_failed_camera_save_alert_over_its_question) { terminatedIn(kCameraSaveFailedOverQuestion); }
JOURNEY(terminated_with_the_camera_panel_save_alert_up) { terminatedIn(kCameraPanelSaveAlert); }
JOURNEY(terminated_with_the_rotate_dialog_up) { terminatedIn(kRotateDialog); }
JOURNEY(terminated_with_a_text_windows_save_question_up) { terminatedIn(kTextSaveQuestion); }
JOURNEY(terminated_with_a_text_windows_save_panel_up) { terminatedIn(kTextSavePanel); }
JOURNEY(terminated_with_the_open_panel_up) { terminatedIn(kOpenPanel); }
JOURNEY(terminated_with_a_layouts_font_panel_up) { terminatedIn(kLayoutFontPanel); }
JOURNEY(terminated_with_the_scale_colour_panel_up_over_its_dialog) { terminatedIn(kScaleColourPanel); }
JOURNEY(terminated_with_the_tracers_close_question_up) { terminatedIn(kTracerCloseQuestion); }
JOURNEY(terminated_with_an_exports_refusal_up_over_its_save_panel) { terminatedIn(kExportRefusalOverItsPanel); }
JOURNEY(terminated_with_the_tracers_build_sheet_up) { terminatedIn(kTracerBuildSheet); }
JOURNEY(terminated_with_the_linear_prediction_order_dialog_up) { terminatedIn(kPredictionOrderDialog); }
JOURNEY(terminated_with_the_frap_fits_progress_window_up) { terminatedIn(kFrapFitProgress); }

} // namespace qvj_journeysTerminateQuestions
