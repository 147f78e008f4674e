// The complex method's particle table of a temporal stack whose particle has one value all
// through (a thresholded binary image's): no frame has a positive signal above the particle's
// half maximum, so the row has no signal-sum top frame, and counts no pixels in it.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QWidget>

using namespace journey;

namespace qvj_journeysView3dComplexTableFlatParticle {

namespace {

StackSurfaceDialog* flatParticleSettings()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<StackSurfaceDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

QLineEdit* flatParticleThreshold()
{
    for (QWidget* w : windows(QStringLiteral("3D view settings")))
        if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("setting23")); e && e->isVisible())
            return e;
    return nullptr;
}

QString flatParticleAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box->text();
    return {};
}

// The Log's row of particle 1 after the complex method's header, "" while there is none.
QString flatParticleRow()
{
    MyTextEditWindow* log = logWindow();
    if (!log)
        return {};
    const QStringList lines = log->text().split(QLatin1Char('\n'));
    bool header = false;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("particle ID\tstart time[")) &&
            line.contains(QStringLiteral("pixn of top frame of signal-sum")))
            header = true;
        else if (header && line.startsWith(QStringLiteral("1\t")))
            return line;
    }
    return {};
}

} // namespace

// Six 8-bit frames, 0 all over but a 4 x 4 block of 255 in frames 2 and 3; 128 typed as the
// threshold and the complex method chosen in the analysis settings: the row's total pixel num is
// scipy.ndimage.label's size of the block, its signal-sum top frame shows "-" for its time and
// centre, and 0 for its pixel count (it showed the count of the particle's first frame).
// needs: xvfb
JOURNEY(view3d_complex_table_of_a_flat_particle_counts_no_pixels_at_its_signal_top)
{
    const QString tif = folder() + QStringLiteral("/binary.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.zeros((6, 24, 24), numpy.uint8)\n"
        "a[2:4, 5:9, 5:9] = 255\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"
        "labels, n = scipy.ndimage.label(a >= 128)\n"
        "print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QString scipySizes = python(script, {tif}).trimmed();
    check(scipySizes == QStringLiteral("32"), QStringLiteral("scipy finds the block of 32 (%1)").arg(scipySizes));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("binary.tif"));
    waitFor(QStringLiteral("a time lapse of six frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 6;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("binary.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    step(QStringLiteral("type 128 into channel 1's threshold"));
    check(onMain([] { return flatParticleThreshold() != nullptr; }), QStringLiteral("channel 1's threshold is shown"));
    post([] {
        if (QLineEdit* e = flatParticleThreshold()) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("128"));
        }
    });
    waitFor(QStringLiteral("128 in the threshold"),
            [] { return flatParticleThreshold() && flatParticleThreshold()->text() == QStringLiteral("128"); });
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    waitFor(QStringLiteral("the analysis settings shown"), [] { return flatParticleSettings() != nullptr; });
    const QString offered = onMain([] {
        StackSurfaceDialog* d = flatParticleSettings();
        return QStringLiteral("table %1, simple %2")
            .arg(d->particleTable->isChecked() ? "on" : "off", d->simpleTable->isChecked() ? "on" : "off");
    });
    check(offered == QStringLiteral("table on, simple on"), QStringLiteral("the table and the simple method offered (%1)").arg(offered));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("Simple method"));
    waitFor(QStringLiteral("the complex method chosen"), [] {
        StackSurfaceDialog* d = flatParticleSettings();
        return d && !d->simpleTable->isChecked();
    });
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    waitFor(QStringLiteral("the particle's row in the Log or an alert up"),
            [] { return !flatParticleRow().isEmpty() || !flatParticleAlert().isEmpty(); }, 120000);
    const QString alert = onMain(flatParticleAlert);
    check(alert.isEmpty(), QStringLiteral("no alert (%1)").arg(alert));
    const QStringList cells = onMain(flatParticleRow).split(QLatin1Char('\t'));
    check(cells.size() == 13, QStringLiteral("the row has 13 columns (%1)").arg(cells.join(QLatin1Char('|'))));
    check(cells[4] == scipySizes, QStringLiteral("total pixel num is scipy's (%1)").arg(cells[4]));
    check(cells[9] == QStringLiteral("-") && cells[11] == QStringLiteral("-") && cells[12] == QStringLiteral("-"),
          QStringLiteral("no signal-sum top frame: its time and centre are \"-\" (%1)").arg(cells.join(QLatin1Char('|'))));
    check(cells[10] == QStringLiteral("0"), QStringLiteral("no pixels in the signal-sum top frame (%1)").arg(cells[10]));
    quit();
}

} // namespace qvj_journeysView3dComplexTableFlatParticle
