// Trajectory points entered with the arrow keys on an image without a tracker, the keys going
// where the window system sends them (the application's key window): the first point makes the
// tracker and opens its 3-D view, and the next key still reaches the image window and enters the
// next point of the same trajectory.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QTest>

#include <cmath>

using namespace journey;

namespace qvj_journeysTrackingPointEntryKeys {

namespace {

const QString kTitle = QStringLiteral("dots.tif");

SeqImageOnDisk* lapse()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->frameCount == 30 ? im : nullptr;
}

BioImageView* lapseView()
{
    for (QWidget* w : windows(kTitle))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

// The mouse over `at` of the image view, then the right arrow pressed: it goes to the window
// that has the keyboard, as a user's key does.
void rightArrowWithMouseAt(QPoint at)
{
    post([at] {
        if (BioImageView* v = lapseView())
            QCursor::setPos(v->viewport()->mapToGlobal(at));
    });
    moveMouse([] { return lapseView() ? lapseView()->viewport() : nullptr; }, at);
    waitFor(QStringLiteral("the mouse over the image"), [at] {
        BioImageView* v = lapseView();
        return v && v->viewport()->mapFromGlobal(QCursor::pos()) == at;
    });
    step(QStringLiteral("press the right arrow"));
    post([] {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (to)
            QTest::keyClick(to, Qt::Key_Right);
    });
}

} // namespace

// needs: xvfb
JOURNEY(track_point_entry_keys_stay_with_the_image)
{
    step(QStringLiteral("tifffile writes three dots moving through 30 frames"));
    const QString path = folder() + QStringLiteral("/dots.tif");
    journeySteps::writeMovingDotsAndSynapses(path, folder() + QStringLiteral("/synapses.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::TimeLapse, kTitle);
    check(onMain([] { return lapse() && !lapse()->tracker; }), QStringLiteral("30 frames without a tracker"));
    bringToFront(kTitle);

    step(QStringLiteral("\"add points\" on"));
    const auto addPoints = []() -> QAbstractButton* {
        for (QWidget* w : windows(kTitle))
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (b->property("tag").toLongLong() == 110 && b->isVisible())
                    return b;
        return nullptr;
    };
    const int boxHeight = onMain([&] { return addPoints() ? addPoints()->height() : 0; });
    check(boxHeight > 0, QStringLiteral("the image window's \"add points\""));
    clickAt([&]() -> QWidget* { return addPoints(); }, QPoint(7, boxHeight / 2));
    waitFor(QStringLiteral("\"add points\" on"), [&] { return addPoints() && addPoints()->isChecked(); });
    // The keyboard back to the image window, as a click on its title bar gives it.
    bringToFront(kTitle);
    // Over the frame pixel (20, 20), where the view draws it.
    const QPoint at = onMain([] {
        const bioImageDrawing::PanelGeometry g = lapseView()->geometry();
        return QPoint(int(std::lround(20.5 * g.zoomX - g.scrollX)), int(std::lround(20.5 * g.zoomY - g.scrollY)));
    });
    check(onMain([&] { return lapseView()->viewport()->rect().contains(at + QPoint(4, 2)); }),
          QStringLiteral("the frame's pixel (20, 20) in view"));

    step(QStringLiteral("the first point: a tracker and its 3-D view"));
    rightArrowWithMouseAt(at);
    waitFor(QStringLiteral("one point entered and frame 2 shown"), [] {
        SeqImageOnDisk* im = lapse();
        return im && im->tracker && im->tracker->spots.size() == 1 && im->tracker->spots[0].pointCount() == 1 &&
               im->currentFrame == 1;
    });
    waitWindow(QStringLiteral("Qdot3D"));

    step(QStringLiteral("the second point, with the key where the window system sends it"));
    rightArrowWithMouseAt(at + QPoint(4, 2));
    waitFor(QStringLiteral("a second point of the same trajectory, in frame 2"), [] {
        SeqImageOnDisk* im = lapse();
        return im && im->tracker && im->tracker->spots.size() == 1 && im->tracker->spots[0].pointCount() == 2 &&
               im->currentFrame == 2;
    });
    check(onMain([] {
              const spotT& s = lapse()->tracker->spots[0];
              return s.segments.size() == 1 && s.segments[0].points[0].frame == 0 && s.segments[0].points[1].frame == 1;
          }),
          QStringLiteral("the two points in one chunk, frames 1 and 2"));
    quit();
}

} // namespace qvj_journeysTrackingPointEntryKeys
