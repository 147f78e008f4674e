// "Average, Bleach, Autofluorescence..." of a ratio image opens right of the image window, their
// tops even; with the autofluorescence sweep as the background source its "No averaging" button
// is offered from the start, and empties the averaging the sweep was given. A reference image
// switched off and put away still shows the data id of the record it names beside its switch.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ratio/HighImage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

using namespace journey;

namespace qvj_journeysRatioDialogRightOfTheImage {

namespace {

constexpr int kRightFrames = 5;

// The last opened image when it is a ratio image of the written frames, or null.
HighImage* rightOfImageRatio()
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->frameCount == kRightFrames ? hi : nullptr;
}

// Whether control `tag` of the dialog is visible.
bool rightOfImageShown(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        QWidget* c = control(dialog, tag);
        return c && c->isVisible();
    });
}

// The text of label `tag` of the dialog.
QString rightOfImageText(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* l = qobject_cast<QLabel*>(control(dialog, tag));
        return l ? l->text() : QStringLiteral("(no label %1)").arg(tag);
    });
}

} // namespace

// needs: xvfb
JOURNEY(ratio_dialog_opens_right_of_the_image_and_offers_no_averaging_of_the_autofluorescence)
{
    const QString saved = folder() + QStringLiteral("/right.dts");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("right.tif"), 32, 24, kRightFrames);

    step(QStringLiteral("File › Export › Qorvane format... into right.dts, opened again as a ratio image"));
    journeySteps::exportInQorvaneFormat(saved);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image"), [] { return rightOfImageRatio() != nullptr; });
    const QString image = QStringLiteral("re:^right\\.dts");
    waitWindow(image);

    step(QStringLiteral("the image window moved near the screen's top left, as the window manager moves it"));
    const QPoint imageAt(40, 60);
    runOnMain([image, imageAt] {
        if (QWidget* w = window(image))
            placementNS::moveFrameTo(w, imageAt);
    });
    waitFor(QStringLiteral("the image window at its new place"), [image, imageAt] {
        return onMain([image, imageAt] {
            QWidget* w = window(image);
            return w && placementNS::frameOf(w).topLeft() == imageAt;
        });
    });

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence..."));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    const QString placed = onMain([dialog, image] {
        QWidget* d = window(dialog);
        QWidget* w = window(image);
        if (!d || !w)
            return QStringLiteral("a window is missing");
        const QRect df = placementNS::frameOf(d), wf = placementNS::frameOf(w);
        const QRect area = w->screen()->availableGeometry();
        if (wf.right() + 1 + 2 + df.width() > area.right() + 1 || wf.top() + df.height() > area.bottom() + 1)
            return QStringLiteral("no room beside the image window at %1, %2").arg(wf.right()).arg(wf.top());
        if (df.left() != wf.right() + 1 + 2 || df.top() != wf.top())
            return QStringLiteral("the dialog at %1, %2; the image window's right edge %3, top %4")
                .arg(df.left())
                .arg(df.top())
                .arg(wf.right())
                .arg(wf.top());
        return QString();
    });
    check(placed.isEmpty(), QStringLiteral("the dialog 2 points right of the image window, tops even: ") + placed);

    step(QStringLiteral("the autofluorescence sweep: the record itself"));
    click(dialog, 26);
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the autofluorescence controls shown"), [dialog] { return rightOfImageShown(dialog, 60); });
    check(rightOfImageText(dialog, 61) == QStringLiteral("not averaging"),
          QStringLiteral("no averaging yet: ") + rightOfImageText(dialog, 61));
    check(rightOfImageShown(dialog, 62), QStringLiteral("\"No averaging\" offered with the sweep as the source"));

    step(QStringLiteral("Average with... the record again, then No averaging"));
    click(dialog, 60);
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the sweep averaged with the record"),
            [dialog] { return rightOfImageText(dialog, 61) == QStringLiteral("averaging 2 sweeps"); });
    click(dialog, 62);
    waitFor(QStringLiteral("the averaging emptied"),
            [dialog] { return rightOfImageText(dialog, 61) == QStringLiteral("not averaging"); });
    check(rightOfImageShown(dialog, 62), QStringLiteral("\"No averaging\" still offered"));
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    check(onMain([] {
              HighImage* hi = rightOfImageRatio();
              return hi && hi->settings.autoflMode == 0 && hi->sweeps.autofl.averaged.empty();
          }),
          QStringLiteral("Cancel leaves the ratio image without autofluorescence"));
    quit();
}

JOURNEY(ratio_dialog_shows_the_record_a_put_away_reference_image_names)
{
    const QString data = folder() + QStringLiteral("/data.dts");
    const QString ref = folder() + QStringLiteral("/ref.dts");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("two time lapses saved in the program's format; data.dts opened again as a ratio image"));
    for (const QString& name : {QStringLiteral("ref"), QStringLiteral("data")}) {
        journeySteps::openTimeLapseTiff(name + QStringLiteral(".tif"), 32, 24, kRightFrames);
        const QString path = folder() + QStringLiteral("/") + name + QStringLiteral(".dts");
        journeySteps::exportInQorvaneFormat(path);
    }
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({data});
    waitFor(QStringLiteral("the ratio image"), [] { return rightOfImageRatio() != nullptr; });
    const QString image = QStringLiteral("re:^data\\.dts");
    waitWindow(image);

    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    const QStringList item = {QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")};
    step(QStringLiteral("the reference switch on, ref.dts chosen in the panel, OK"));
    chooseMenu(item);
    waitWindow(dialog);
    check(rightOfImageText(dialog, 11).isEmpty(), QStringLiteral("no reference named yet: ") + rightOfImageText(dialog, 11));
    click(dialog, 10);
    answerOpenPanel({ref});
    waitFor(QStringLiteral("the reference's data id shown"), [dialog] { return !rightOfImageText(dialog, 11).isEmpty(); });
    const QString refId = rightOfImageText(dialog, 11);
    check(refId != onMain([] {
              HighImage* hi = rightOfImageRatio();
              return hi ? hi->dataIDString().left(10) : QString();
          }),
          QStringLiteral("the reference's id is not the data's: ") + refId);
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the reference picture read in"), [] {
        HighImage* hi = rightOfImageRatio();
        SeqImageOffline::RefImage* r = hi ? hi->referenceImageIfMade() : nullptr;
        return r && r->dataLoaded;
    });

    step(QStringLiteral("the switch off, OK: the picture put away"));
    bringToFront(image);
    chooseMenu(item);
    waitWindow(dialog);
    click(dialog, 10);
    waitFor(QStringLiteral("the switch shown off"), [dialog] {
        auto* box = qobject_cast<QAbstractButton*>(control(dialog, 10));
        return box && !box->isChecked();
    });
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the reference picture put away"), [] {
        HighImage* hi = rightOfImageRatio();
        SeqImageOffline::RefImage* r = hi ? hi->referenceImageIfMade() : nullptr;
        return r && !r->dataLoaded;
    });

    step(QStringLiteral("the dialog again: the switch off beside the id of ref.dts; Cancel"));
    bringToFront(image);
    chooseMenu(item);
    waitWindow(dialog);
    check(rightOfImageText(dialog, 11) == refId,
          QStringLiteral("the put-away reference shows \"%1\": \"%2\"").arg(refId, rightOfImageText(dialog, 11)));
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysRatioDialogRightOfTheImage
