// The movie recorder opened from the camera panel's "options" pop-up. The image side panel
// follows it to the front as it follows an image window: a TIFF opened first is what the panel
// shows, the recorder takes the panel for its camera image at once (no run started), the TIFF's
// window clicked gives it back, and the recorder brought forward again takes it again (the panel
// used to keep showing the TIFF until a run's frames reached it). Its start time field names the
// last recording through a monitor run (which used to empty it). A recording saved under a name
// typed without an ending is saved as a QuickTime movie with ".mov" (it used to be saved bare).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageOnline.h"
#include "acquisition/view/MovieRecorderWindow.h"
#include "app/model/imageDocuments.h"
#include "image/core/BioImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysMovieRecorderWindow {

namespace movieRecorderWindowJourney {

const QString kRecorderPanel = QStringLiteral("CCD");
const QString kRecorderTitle = QStringLiteral("dummy camera movie recorder");

// The image the side panel shows (main thread).
const BioImage* sidePanelImage()
{
    return BioImageUtilDlg::shared().currentImage();
}

// The recorder's camera image, null before the recorder is there (main thread).
const BioImage* recorderCamera()
{
    MovieRecorderWindowT* w = programMovieRecorder();
    return w && w->recorderWindow() ? &w->recorderWindow()->recorder().camera() : nullptr;
}

// Chooses "Movie recorder..." from the options pop-up of the camera panel, which is open.
void openTheRecorderFromThePanel()
{
    journeySteps::chooseCameraPanelOption(kRecorderPanel, QStringLiteral("Movie recorder..."));
    waitWindow(kRecorderTitle);
}

MovieRecorder& theRecorder()
{
    return programMovieRecorder()->recorderWindow()->recorder();
}

// The recorder's run ended and its window took the end (main thread).
bool recorderRunEnded()
{
    MovieRecorderWindow* w = programMovieRecorder()->recorderWindow();
    return !w->recorder().isRunning() && w->monitorButton()->isEnabled() && w->recordButton()->isEnabled();
}

QString recorderStartField()
{
    return programMovieRecorder()->recorderWindow()->startTimeField()->text();
}

} // namespace movieRecorderWindowJourney

using namespace movieRecorderWindowJourney;

JOURNEY(movie_recorder_in_front_shows_its_camera_in_the_side_panel)
{
    const QString tiff = QStringLiteral("slope.tif");
    journeySteps::startAndOpenSlopeTiff(tiff, 40, 30);
    waitFor(QStringLiteral("the side panel showing the TIFF"), [] {
        return onMain([] {
            const BioImage* shown = sidePanelImage();
            return shown && shown == ImageDocumentList::shared().last();
        });
    });

    chooseMenu({QStringLiteral("Window"), kRecorderPanel});
    waitWindow(kRecorderPanel);
    openTheRecorderFromThePanel();
    waitFor(QStringLiteral("the side panel showing the recorder's camera"), [] {
        return onMain([] { return recorderCamera() && sidePanelImage() == recorderCamera(); });
    });
    check(onMain([] { return !programMovieRecorder()->recorderWindow()->recorder().isRunning(); }),
          QStringLiteral("no run was started"));

    journeySteps::bringImageWindowToFront(tiff);
    waitFor(QStringLiteral("the side panel showing the TIFF again"), [] {
        return onMain([] { return sidePanelImage() == ImageDocumentList::shared().last(); });
    });

    bringToFront(kRecorderTitle);
    waitFor(QStringLiteral("the side panel showing the recorder's camera again"), [] {
        return onMain([] { return sidePanelImage() == recorderCamera(); });
    });
    quit();
}

JOURNEY(movie_recorder_start_time_names_the_last_recording_through_a_monitor_run)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kRecorderPanel});
    waitWindow(kRecorderPanel);
    openTheRecorderFromThePanel();

    click(kRecorderTitle, QStringLiteral("Record"));
    waitFor(QStringLiteral("three frames of the recording"), [] {
        return onMain([] { return theRecorder().isRecording() && theRecorder().framesShown() >= 3; });
    });
    click(kRecorderTitle, QStringLiteral("Record"));
    waitFor(QStringLiteral("the end of the recording"), [] { return onMain(recorderRunEnded); });
    check(onMain([] { return !theRecorder().lastMoviePath().isEmpty(); }),
          QStringLiteral("the recording made a movie"));
    // The recording's start on the local clock, hours, minutes and seconds.
    const QString startShown = onMain([] {
        const int64_t ms = int64_t(std::floor(theRecorder().recordingStartSec() * 1000.0));
        const QTime t = QDateTime::fromMSecsSinceEpoch(ms).time();
        return QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    });
    check(onMain(recorderStartField) == startShown,
          QStringLiteral("the start time field shows %1, not \"%2\"").arg(startShown, onMain(recorderStartField)));

    const int64_t shownBefore = onMain([] { return theRecorder().framesShown(); });
    click(kRecorderTitle, QStringLiteral("Monitor"));
    waitFor(QStringLiteral("three frames of the monitor run"), [shownBefore] {
        return onMain([shownBefore] {
            return theRecorder().isRunning() && theRecorder().framesShown() >= shownBefore + 3;
        });
    });
    check(onMain(recorderStartField) == startShown,
          QStringLiteral("the monitor run keeps %1, not \"%2\"").arg(startShown, onMain(recorderStartField)));
    click(kRecorderTitle, QStringLiteral("Monitor"));
    waitFor(QStringLiteral("the end of the monitor run"), [] { return onMain(recorderRunEnded); });
    check(onMain(recorderStartField) == startShown, QStringLiteral("the start time after the monitor run"));
    quit();
}

JOURNEY(movie_recorder_saves_a_recording_typed_without_an_ending_as_mov)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kRecorderPanel});
    waitWindow(kRecorderPanel);
    openTheRecorderFromThePanel();

    click(kRecorderTitle, QStringLiteral("Record"));
    waitFor(QStringLiteral("three frames of the recording"), [] {
        return onMain([] { return theRecorder().isRecording() && theRecorder().framesShown() >= 3; });
    });
    click(kRecorderTitle, QStringLiteral("Record"));
    waitFor(QStringLiteral("the recording offered for saving"), [] {
        return onMain([] {
            return recorderRunEnded() && programMovieRecorder()->recorderWindow()->saveButton()->isEnabled();
        });
    });
    click(kRecorderTitle, QStringLiteral("Save"));
    const QString typed = folder() + QStringLiteral("/clip");
    answerSavePanel(typed);
    const QString movie = typed + QStringLiteral(".mov");
    waitFileWritten(movie);
    check(!QFileInfo::exists(typed), QStringLiteral("no file without the ending"));
    // ffprobe reads it as a QuickTime movie of H.264 video.
    const QString probe =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=format_name:stream=codec_name"), QStringLiteral("-of"),
             QStringLiteral("default=nw=1"), movie});
    step(QStringLiteral("ffprobe: ") + probe.simplified());
    check(probe.contains(QStringLiteral("codec_name=h264")), QStringLiteral("H.264 video"));
    check(probe.contains(QStringLiteral("mov")), QStringLiteral("a QuickTime movie"));
    quit();
}

} // namespace qvj_journeysMovieRecorderWindow
