// ROI text pasted as a user brings it from a spreadsheet: ImageOption(each image) › ROI › "import
// all ROI shape from clipboard" with the format the dialog offers. A left edge of 1e-50 (a float
// reads it as 0) is a number like any other: both lines of the text become ROIs at the
// rectangles they give, and the reading does not stop at it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace journey;

namespace qvj_journeysRoiTextTinyNumber {

namespace roiTextTinyNumberJourney {

const QString kRoiTextImage = QStringLiteral("spots.tif");
const QString kRoiTextReadOptions = QStringLiteral("TIFF read options");
const QString kRoiTextDialog = QStringLiteral("ROI import");

SeqImageOnDisk* roiTextImage() { return ImageDocumentList::shared().last(); }

// The ROIs' rectangles at frame 0 as "x,y,w,h" words, one per ROI in list order.
QString roiTextRects()
{
    QStringList out;
    SeqImageOnDisk* im = roiTextImage();
    for (int64_t i = 0; im && i < im->roiList.count(); ++i) {
        const Roi::Element* e = im->roiList.elementAt(i)->elementAt(0);
        if (!e)
            continue;
        out << QStringLiteral("%1,%2,%3,%4").arg(e->rect.o.x).arg(e->rect.o.y).arg(e->rect.s.x).arg(e->rect.s.y);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace roiTextTinyNumberJourney

using namespace roiTextTinyNumberJourney;

// needs: xvfb
JOURNEY(roi_text_with_a_number_too_small_for_a_float_imports_every_line)
{
    step(QStringLiteral("numpy writes three bright spots on a flat background, two frames"));
    const QString path = folder() + QStringLiteral("/spots.tif");
    journeySteps::writeThreeSpots(path, 2, 96, 0, 0);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"),
            [] { return window(kRoiTextReadOptions) || window(kRoiTextImage); });
    if (onMain([] { return window(kRoiTextReadOptions) != nullptr; })) {
        click(kRoiTextReadOptions, 1);
        waitWindowGone(kRoiTextReadOptions);
    }
    waitWindow(kRoiTextImage);
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the spreadsheet's two rows on the clipboard"));
    onMain([] {
        QGuiApplication::clipboard()->setText(QStringLiteral("1e-50\t2\t30\t40\n12\t14\t20\t10\n"));
        return true;
    });
    journeySteps::bringImageWindowToFront(kRoiTextImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"),
                QStringLiteral("import all ROI shape from clipboard")});
    waitWindow(kRoiTextDialog);
    // The offered format: left, top, width, height.
    click(kRoiTextDialog, 1);
    waitWindowGone(kRoiTextDialog);

    step(QStringLiteral("two ROIs at the rectangles of the text"));
    waitFor(QStringLiteral("two ROIs"), [] { return roiTextImage() && roiTextImage()->roiList.count() == 2; });
    const QString rects = onMain([] { return roiTextRects(); });
    check(rects == QStringLiteral("0,2,30,40 12,14,20,10"),
          QStringLiteral("the ROIs (0, 2, 30, 40) and (12, 14, 20, 10): ") + rects);
    quit();
}

} // namespace qvj_journeysRoiTextTinyNumber
