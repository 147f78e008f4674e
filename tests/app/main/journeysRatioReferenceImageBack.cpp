// The F0 reference image of a ratio image, in "Average, Bleach, Autofluorescence...": chosen with
// its switch and read on OK, switched off and put away on OK, then switched on again with the
// picture panel cancelled: the switch stays on and OK reads the same record in again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QWidget>

using namespace journey;

namespace qvj_journeysRatioReferenceImageBack {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace ratioReferenceJourney {

constexpr int kW = 32, kH = 24, kFrames = 12;

// The last opened image when it is a ratio image of the data's frames, or null.
HighImage* dataRatioImage()
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->frameCount == kFrames ? hi : nullptr;
}

// Empty when the ratio image's reference picture is read in and its first frame holds the
// reference file's pixels 700 + x; else what is off.
QString referencePictureIn()
{
    HighImage* hi = dataRatioImage();
    SeqImageOffline::RefImage* ref = hi ? hi->referenceImageIfMade() : nullptr;
    if (!ref || !ref->dataLoaded)
        return QStringLiteral("no reference picture read in");
    if (ref->pixelType != 2)
        return QStringLiteral("the reference picture has pixel type %1").arg(ref->pixelType);
    const auto* px = static_cast<const uint16_t*>(ref->rawDataPtr(0, 0, 0));
    if (!px)
        return QStringLiteral("the reference picture has no frame data");
    for (int p = 0; p < kW * kH; ++p)
        if (px[p] != 700 + p % kW)
            return QStringLiteral("reference pixel %1 is %2, not %3").arg(p).arg(px[p]).arg(700 + p % kW);
    return QString();
}

bool referenceSwitchOn(const QString& dialog)
{
    auto* box = qobject_cast<QAbstractButton*>(control(dialog, 10));
    return box && box->isChecked();
}

QFileDialog* shownFilePanel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The open panel's Cancel, pressed as a user presses it once the panel is up.
void cancelFilePanel()
{
    step(QStringLiteral("press Cancel in the open panel"));
    waitFor(QStringLiteral("the open panel up and taking the keys"), [] {
        QFileDialog* d = shownFilePanel();
        return d && d->isActiveWindow();
    });
    post([] {
        if (QFileDialog* d = shownFilePanel())
            if (auto* box = d->findChild<QDialogButtonBox*>())
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QDialogButtonBox::RejectRole) {
                        b->click();
                        return;
                    }
    });
    waitFor(QStringLiteral("the open panel gone"), [] { return shownFilePanel() == nullptr; });
}

} // namespace ratioReferenceJourney

namespace RR = ratioReferenceJourney;

JOURNEY(ratio_reference_image_put_away_comes_back_when_its_panel_is_cancelled)
{
    const QString data = folder() + QStringLiteral("/data.dts");
    const QString ref = folder() + QStringLiteral("/ref.dts");
    // The data: 2000 + x - 20 f; the reference: 700 + x in every frame.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f, h, w = 12, 24, 32\n"
                          "x = numpy.arange(w)[None, None, :]\n"
                          "d = numpy.broadcast_to(2000 + x - 20 * numpy.arange(f)[:, None, None], (f, h, w))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"
                          "r = numpy.broadcast_to(700 + x, (f, h, w))\n"
                          "tifffile.imwrite(sys.argv[2], r.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {folder() + QStringLiteral("/data.tif"), folder() + QStringLiteral("/ref.tif")});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("both time lapses saved in the program's format; the data opened again as a ratio image"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("ref.tif"));
    journeySteps::exportInQorvaneFormat(ref);
    journeySteps::openWrittenTimeLapse(QStringLiteral("data.tif"));
    journeySteps::exportInQorvaneFormat(data);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({data});
    waitFor(QStringLiteral("the ratio image of the data"), [] { return RR::dataRatioImage() != nullptr; });
    waitWindow(QStringLiteral("re:^data\\.dts"));
    bringToFront(QStringLiteral("re:^data\\.dts"));

    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    const QStringList item = {QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")};
    step(QStringLiteral("the reference switch on, ref.dts chosen in the panel, OK"));
    chooseMenu(item);
    waitWindow(dialog);
    click(dialog, 10);
    answerOpenPanel({ref});
    waitFor(QStringLiteral("the switch shown on"), [dialog] { return RR::referenceSwitchOn(dialog); });
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the reference picture read in"), [] { return RR::referencePictureIn().isEmpty(); });

    step(QStringLiteral("the switch off, OK: the picture put away"));
    bringToFront(QStringLiteral("re:^data\\.dts"));
    chooseMenu(item);
    waitWindow(dialog);
    check(onMain([dialog] { return RR::referenceSwitchOn(dialog); }), QStringLiteral("the dialog shows the reference in use"));
    click(dialog, 10);
    waitFor(QStringLiteral("the switch shown off"), [dialog] { return !RR::referenceSwitchOn(dialog); });
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the reference picture put away"), [] {
        HighImage* hi = RR::dataRatioImage();
        SeqImageOffline::RefImage* r = hi ? hi->referenceImageIfMade() : nullptr;
        return r && !r->dataLoaded;
    });

    step(QStringLiteral("the switch on again, the panel cancelled, OK: ref.dts read in again"));
    bringToFront(QStringLiteral("re:^data\\.dts"));
    chooseMenu(item);
    waitWindow(dialog);
    click(dialog, 10);
    RR::cancelFilePanel();
    check(onMain([dialog] { return RR::referenceSwitchOn(dialog); }),
          QStringLiteral("the switch stays on for the record the reference image names"));
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the reference picture read in again"), [] { return RR::referencePictureIn().isEmpty(); });
    quit();
}

} // namespace qvj_journeysRatioReferenceImageBack
