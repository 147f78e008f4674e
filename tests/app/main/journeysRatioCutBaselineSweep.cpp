// A ratio image given, in "Average, Bleach, Autofluorescence...", a baseline sweep whose record
// holds its header but has lost the second half of its frames: the record is of the data's format,
// so the line fit takes it without calling it incompatible, and OK's calculation, which cannot read
// its frames, tells the user so.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

using namespace journey;

namespace qvj_journeysRatioCutBaselineSweep {

namespace cutBaselineJourney {

constexpr int kFrames = 12;

// The last opened image when it is a ratio image of the data's frames, or null.
HighImage* cutBaselineRatioImage()
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->frameCount == kFrames ? hi : nullptr;
}

// Exports the image in front into the program's format at `path`.
void cutBaselineExportInto(const QString& path)
{
    journeySteps::exportInQorvaneFormat(path);
    waitWindowGone(QStringLiteral("Export Image data"));
}

// Whether an alert panel is up.
bool cutBaselineAlertShown()
{
    return onMain([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return true;
        return false;
    });
}

// The text the dialog's label with the tag shows ("" when there is none).
QString cutBaselineLabel(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* l = qobject_cast<QLabel*>(control(dialog, tag));
        return l ? l->text() : QString();
    });
}

bool cutBaselineRadioOn(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* b = qobject_cast<QAbstractButton*>(control(dialog, tag));
        return b && b->isChecked();
    });
}

JOURNEY(ratio_a_baseline_sweep_with_cut_frames_is_taken_by_its_format_and_its_frames_told_unreadable)
{
    const QString dataTif = folder() + QStringLiteral("/data.tif");
    const QString data = folder() + QStringLiteral("/data.dts");
    const QString cut = folder() + QStringLiteral("/cut.dts");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f, h, w = 12, 24, 32\n"
                          "d = 2000 + numpy.arange(w)[None, None, :] - 20 * numpy.arange(f)[:, None, None]\n"
                          "d = numpy.broadcast_to(d, (f, h, w)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {dataTif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the time lapse saved twice in the program's format; the second loses half its bytes"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("data.tif"));
    cutBaselineExportInto(data);
    bringToFront(QStringLiteral("data.tif"));
    cutBaselineExportInto(cut);
    python(QStringLiteral("import os, sys\n"
                          "size = os.path.getsize(sys.argv[1])\n"
                          "with open(sys.argv[1], 'r+b') as f:\n"
                          "    f.truncate(size // 2)\n"),
           {cut});
    const qint64 cutSize = QFileInfo(cut).size();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({data});
    waitFor(QStringLiteral("the ratio image of the data"), [] { return cutBaselineRatioImage() != nullptr; });
    waitWindow(QStringLiteral("re:^data\\.dts"));

    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    step(QStringLiteral("line fit of a baseline sweep, the cut record chosen as the sweep"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(dialog);
    click(dialog, 17);
    answerOpenPanel({cut});
    // Either lasts: the sweep's data id shown beside it once taken, or the alert refusing it.
    waitFor(QStringLiteral("the baseline sweep taken, or an alert"),
            [dialog] { return cutBaselineAlertShown() || !cutBaselineLabel(dialog, 7).isEmpty(); });
    check(!cutBaselineAlertShown(), QStringLiteral("the record of the data's format is not called incompatible"));
    check(cutBaselineLabel(dialog, 7) == cutBaselineLabel(dialog, 5),
          QStringLiteral("the baseline shows the data id the record was saved with, the data's: ") + cutBaselineLabel(dialog, 7));
    check(cutBaselineRadioOn(dialog, 17), QStringLiteral("the line fit of a baseline sweep is chosen"));

    step(QStringLiteral("OK: the calculation cannot read the cut frames and says so"));
    click(dialog, 1);
    const QString told = answerAlert(QStringLiteral("Ok"));
    check(told == QStringLiteral("baseline and/or autofluorescence sweeps can not be loaded properly!"),
          QStringLiteral("the unreadable sweep is told: ") + told);
    waitWindowGone(dialog);
    check(QFileInfo(cut).size() == cutSize, QStringLiteral("the cut record is left as it was"));
    quit();
}

} // namespace cutBaselineJourney

} // namespace qvj_journeysRatioCutBaselineSweep
