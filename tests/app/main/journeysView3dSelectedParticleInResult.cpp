// The particle picked in a 3-D window's browser keeps its mark through the next analysis: with
// "Show result stack" ticked in Analysis › Surface Analysis..., the result image shows the picked
// particle's voxels as 129 and the other particle's as 1, in the sizes scipy.ndimage.label finds.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/storedFrame.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace journey;

namespace qvj_journeysView3dSelectedParticleInResult {

namespace {

// The time lapse the journey opened: the result stack becomes the last image once it opens.
SeqImageOnDisk* selectedParticleSource = nullptr;

BioImageOpenGL* selectedParticleView() { return view3dOfImageIfMade(selectedParticleSource); }

// The browser of channel 1 in the 3-D window `view`, once it lists particles.
QTableWidget* selectedParticleBrowser(const QString& view)
{
    for (QWidget* w : windows(view))
        for (QTableWidget* t : w->findChildren<QTableWidget*>())
            if (t->isVisible() && t->rowCount() > 0)
                return t;
    return nullptr;
}

// The open result image of the analysis of "blocks.tif", or null.
SeqImageOnDisk* selectedParticleResultImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (SeqImageOnDisk* im = doc.get(); im && im->windowTitle == QStringLiteral("blocks.tif particle analysis (Result)"))
            return im;
    return nullptr;
}

} // namespace

// needs: xvfb
JOURNEY(view3d_particle_picked_in_the_browser_is_marked_in_the_result_stack)
{
    const QString tif = folder() + QStringLiteral("/blocks.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.full((6, 24, 24), 200, numpy.uint16)\n"
        "a[2:4, 5:9, 5:9] = 3000\n"
        "a[1:5, 14:18, 14:17] = 2500\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"
        "labels, n = scipy.ndimage.label(a >= 1000)\n"
        "print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QStringList scipySizes = python(script, {tif}).trimmed().split(QLatin1Char(' '));
    check(scipySizes.size() == 2, QStringLiteral("scipy finds two blocks at 1000 (%1)").arg(scipySizes.join(' ')));
    const int64_t largest = scipySizes[0].toLongLong(), smaller = scipySizes[1].toLongLong();
    check(largest > smaller && smaller > 0, QStringLiteral("the blocks differ in size"));

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("blocks.tif"));
    waitFor(QStringLiteral("a time lapse of six frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 6;
    });
    onMain([] { selectedParticleSource = journeySteps::lastImage(); });
    journeySteps::bringImageWindowToFront(QStringLiteral("blocks.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    const auto threshold = [] {
        for (QWidget* w : windows(QStringLiteral("3D view settings")))
            if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("setting23")); e && e->isVisible())
                return e;
        return static_cast<QLineEdit*>(nullptr);
    };
    step(QStringLiteral("type 1000 into channel 1's threshold"));
    check(onMain([&] { return threshold() != nullptr; }), QStringLiteral("channel 1's threshold is shown"));
    post([threshold] {
        if (QLineEdit* e = threshold()) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("1000"));
        }
    });
    waitFor(QStringLiteral("1000 in the threshold"), [threshold] { return threshold() && threshold()->text() == QStringLiteral("1000"); });
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    const QString view = onMain([] { return QStringLiteral("3D:") + selectedParticleSource->dataIDString(); });
    waitWindow(view);
    waitFor(QStringLiteral("the view's analysis on opening done"), [] {
        BioImageOpenGL* v = selectedParticleView();
        return v && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr &&
               v->surfaceResults[0].particles.size() == 2;
    }, 120000);
    check(onMain([] { return selectedParticleResultImage() == nullptr; }),
          QStringLiteral("no result stack before it is asked for"));

    bringToFront(view);
    step(QStringLiteral("pick the first (largest) particle in the browser"));
    waitFor(QStringLiteral("the browser lists the particles"), [view] { return selectedParticleBrowser(view) != nullptr; });
    const QPoint firstRow = onMain([view] {
        QTableWidget* t = selectedParticleBrowser(view);
        return t && t->item(0, 1) ? t->visualItemRect(t->item(0, 1)).center() : QPoint(-1, -1);
    });
    check(firstRow.y() >= 0, QStringLiteral("the first row is in view"));
    clickAt([view]() -> QWidget* {
        QTableWidget* t = selectedParticleBrowser(view);
        return t ? t->viewport() : nullptr;
    }, firstRow);
    waitFor(QStringLiteral("the first particle picked"), [] {
        BioImageOpenGL* v = selectedParticleView();
        return v && !v->browserSelection.empty() && v->browserSelection[0] == 0;
    });

    step(QStringLiteral("choose Analysis › Surface Analysis... in the 3-D window's menu bar"));
    const auto surfaceItem = [view] { return journeySteps::threeDSurfaceAnalysisItem(view); };
    check(onMain([&] { return surfaceItem() != nullptr; }), QStringLiteral("the 3-D window has Analysis › Surface Analysis..."));
    const std::weak_ptr<view3d::StackSurfaceRun> firstRun =
        onMain([] { return std::weak_ptr<view3d::StackSurfaceRun>(selectedParticleView()->surfaceResults[0].run); });
    post([surfaceItem] {
        if (QAction* a = surfaceItem())
            a->activate(QAction::Trigger);
    });
    waitFor(QStringLiteral("the analysis settings asked for"), [] {
        for (QWidget* w : windows(QStringLiteral("Surface Analysis")))
            if (qobject_cast<StackSurfaceDialog*>(w))
                return true;
        return false;
    });
    const auto showResult = []() -> QWidget* {
        for (QWidget* w : windows(QStringLiteral("Surface Analysis")))
            for (QCheckBox* b : w->findChildren<QCheckBox*>())
                if (b->text() == QStringLiteral("Show result stack") && b->isVisible())
                    return b;
        return nullptr;
    };
    check(onMain([&] { auto* b = qobject_cast<QCheckBox*>(showResult()); return b && !b->isChecked(); }),
          QStringLiteral("\"Show result stack\" is offered unticked"));
    journeySteps::clickCheckBox(QStringLiteral("Show result stack"), showResult);
    waitFor(QStringLiteral("\"Show result stack\" ticked"), [&] {
        auto* b = qobject_cast<QCheckBox*>(showResult());
        return b && b->isChecked();
    });
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitFor(QStringLiteral("the view analysed again and its result stack open"), [firstRun] {
        BioImageOpenGL* v = selectedParticleView();
        return v && firstRun.expired() && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr &&
               selectedParticleResultImage() != nullptr;
    }, 120000);

    const QString counts = onMain([] {
        SeqImageOnDisk* im = selectedParticleResultImage();
        int64_t marked = 0, plain = 0, other = 0;
        const rectT<int> frame = storedFrameRect(*im);
        const int64_t n = int64_t(std::abs(frame.s.x)) * std::abs(frame.s.y);
        for (int64_t t = 0; t < im->frameCount; ++t) {
            const auto* px = static_cast<const uint8_t*>(im->rawDataPtr(t, 0, 0));
            if (!px)
                return QStringLiteral("frame %1 unreadable").arg(t);
            for (int64_t i = 0; i < n; ++i) {
                marked += px[i] == 0x81;
                plain += px[i] == 1;
                other += px[i] != 0 && px[i] != 1 && px[i] != 0x81;
            }
        }
        return QStringLiteral("%1 %2 %3").arg(marked).arg(plain).arg(other);
    });
    check(counts == QStringLiteral("%1 %2 0").arg(largest).arg(smaller),
          QStringLiteral("the picked particle's voxels are 129, the other's 1 (129, 1, other: %1; scipy %2 %3)")
              .arg(counts).arg(largest).arg(smaller));
    quit();
}

} // namespace qvj_journeysView3dSelectedParticleInResult
