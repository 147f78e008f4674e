// A ratio image given an external autofluorescence image whose frame range runs past its end, in
// "Average, Bleach, Autofluorescence...": the failed subtraction is told once, in one alert, and
// whichever button answers it the bleach correction still comes out of the frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysRatioAutofluorescenceAlert {

// The journeys of every file are compiled together: the helpers and the journey have a namespace
// of their own.
namespace ratioAutofluorescenceAlertJourney {

constexpr int kW = 32, kH = 24, kFrames = 12;

// The last opened image when it is a ratio image of the data's frames, or null.
HighImage* dataRatioImage()
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->frameCount == kFrames ? hi : nullptr;
}

// What the computed frames say: empty when every data frame holds the pixel's first value
// 2000 + x (the data lose 20 a frame, a line any fit takes out exactly), else what is off.
QString bleachTakenOut()
{
    return onMain([] {
        HighImage* hi = dataRatioImage();
        if (!hi)
            return QStringLiteral("the ratio image is gone");
        if (hi->pixelType != 6)
            return QStringLiteral("the frames are not computed (pixel type %1)").arg(hi->pixelType);
        for (int64_t f = 0; f < kFrames; ++f) {
            const auto* px = static_cast<const float*>(hi->rawDataPtr(f, 0, 0));
            if (!px)
                return QStringLiteral("frame %1 has no data").arg(f);
            for (int p = 0; p < kW * kH; ++p)
                if (std::abs(double(px[p]) - (2000 + p % kW)) > 0.05)
                    return QStringLiteral("frame %1 pixel %2 is %3, not %4").arg(f).arg(p).arg(px[p]).arg(2000 + p % kW);
        }
        return QString();
    });
}

// Whether an alert panel is up.
bool alertShown()
{
    return onMain([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return true;
        return false;
    });
}

JOURNEY(ratio_autofluorescence_frames_past_the_image_end_are_told_once_and_the_bleach_still_comes_out)
{
    const QString dataTif = folder() + QStringLiteral("/data.tif");
    const QString data = folder() + QStringLiteral("/data.dts");
    // The data: 2000 + x - 20 f. Their own file serves as the external image, asked for frames
    // 11 to 13 of its 12.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f, h, w = 12, 24, 32\n"
                          "d = 2000 + numpy.arange(w)[None, None, :] - 20 * numpy.arange(f)[:, None, None]\n"
                          "d = numpy.broadcast_to(d, (f, h, w)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {dataTif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the time lapse saved in the program's format and opened again as a ratio image"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("data.tif"));
    journeySteps::exportInQorvaneFormat(data);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({data});
    waitFor(QStringLiteral("the ratio image of the data"), [] { return dataRatioImage() != nullptr; });
    waitWindow(QStringLiteral("re:^data\\.dts"));

    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    step(QStringLiteral("1stLast linear and the external image's frames 11 to 13 of 12; OK, and the alert's Ok"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(dialog);
    click(dialog, 16);
    click(dialog, 63);
    answerOpenPanel({data});
    waitFor(QStringLiteral("the external image's frame fields shown"), [dialog] {
        QWidget* w = control(dialog, 23);
        return w && w->isVisible();
    });
    typeNumber(dialog, 31, 11, 0);
    typeNumber(dialog, 23, 3, 0);
    click(dialog, 1);
    const QString told = answerAlert(QStringLiteral("Ok"));
    check(told == QStringLiteral("Error occured in autofluorescence subtraction(Frame# of Autofluorescence file exceeds "
                                 "the actual frame number.). The image is not properly calculated."),
          QStringLiteral("the failed subtraction is told with its reason: ") + told);
    waitWindowGone(dialog);
    check(!alertShown(), QStringLiteral("no second alert repeats the reason"));
    const QString afterOk = bleachTakenOut();
    check(afterOk.isEmpty(), QStringLiteral("after Ok the bleaching is taken out: ") + afterOk);
    check(onMain([] {
              HighImage* hi = dataRatioImage();
              return hi && hi->correctionStatus == 0;
          }),
          QStringLiteral("the calculation gives the data's status"));

    step(QStringLiteral("the dialog again, OK, and the alert's Cancel"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(dialog);
    click(dialog, 1);
    answerAlert(QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    check(!alertShown(), QStringLiteral("no alert follows the cancel"));
    const QString afterCancel = bleachTakenOut();
    check(afterCancel.isEmpty(), QStringLiteral("after Cancel the bleaching is still taken out: ") + afterCancel);
    quit();
}

} // namespace ratioAutofluorescenceAlertJourney

} // namespace qvj_journeysRatioAutofluorescenceAlert
