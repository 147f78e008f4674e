// A 16-bit TIFF opened through File › Open shows its values: the side panel's range fields give
// the display range and the colour-table bar's span, both the smallest and largest value of the
// picture as tifffile wrote it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageUtilDlg.h"

#include <QAbstractButton>

using namespace journey;

namespace qvj_journeysTiffColourBarRange {

JOURNEY(a_tiff_opens_with_its_colour_bar_spanning_its_values)
{
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    // Values 300 ... 300 + 7 x 13 + 5 x 7 = 426, far inside the 16-bit range.
    const QString range = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                "y, x = numpy.mgrid[0:6, 0:8]\n"
                                                "a = (300 + 13 * x + 7 * y).astype(numpy.uint16)\n"
                                                "tifffile.imwrite(sys.argv[1], a)\n"
                                                "print('%d/%d %d/%d' % (a.min(), a.min(), a.max(), a.max()))\n"),
                                 {tif})
                              .trimmed();
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("ramp.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("ramp.tif"));
    // Field 13: display minimum / bar minimum; field 12: display maximum / bar maximum.
    waitFor(QStringLiteral("the side panel's ranges ") + range, [range] {
        if (!programIdle())
            return false;
        // The two are buttons of the panel, titled with the ranges.
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        auto* low = qobject_cast<QAbstractButton*>(panel.viewWithTag(13));
        auto* high = qobject_cast<QAbstractButton*>(panel.viewWithTag(12));
        return low && high && low->isVisible() && low->text() + QLatin1Char(' ') + high->text() == range;
    });
    quit();
}

} // namespace qvj_journeysTiffColourBarRange
