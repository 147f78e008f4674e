// Colouring the trajectories by D as a user reaches it: a 16-bit time lapse of moving dots tracked
// with the QDot tracker's offered settings, the side panel's display mode set to Ratio, and the
// 3-D trajectory view's "colour by D" switch. The Ratio range then is the D colour range, and the
// side panel shows it with two decimals, as it shows the Ratio range of ratios before.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageUtilDlg.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QRegularExpression>

#include <cmath>

using namespace journey;

namespace qvj_journeysTrackColourByDRange {

namespace {

// The side panel's display-range text of a tag (13 the lower values, 12 the upper ones).
QString rangeText(int64_t tag)
{
    auto* b = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(tag));
    return b && b->isVisible() ? b->text() : QString();
}

// Whether a range text reads two reals of two decimals each, the first `value`.
bool readsWithDecimals(const QString& text, double value)
{
    static const QRegularExpression reals(QStringLiteral("^(-?\\d+\\.\\d\\d)/(-?\\d+\\.\\d\\d)$"));
    const QRegularExpressionMatch m = reals.match(text);
    return m.hasMatch() && std::abs(m.captured(1).toDouble() - value) <= 0.005;
}

} // namespace

// needs: xvfb
JOURNEY(track_colour_by_d_shows_the_ratio_range_with_decimals)
{
    journeySteps::trackMovingDots();
    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("dots.tif"), QStringLiteral("Ratio"), 3);
    // The Ratio display colours ratios, reals on a 16-bit image too: its range has decimals.
    waitFor(QStringLiteral("the side panel shows the 16-bit image's Ratio range with two decimals"), [] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        const DispLutRecord* r = image ? image->dispModeLutRecord(0, 3) : nullptr;
        return r && image->getDispMode() == 3 && readsWithDecimals(rangeText(13), r->dispMin) &&
               readsWithDecimals(rangeText(12), r->dispMax);
    });

    step(QStringLiteral("the 3-D view's \"colour by D\" switch"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("colour by D"));
    waitFor(QStringLiteral("the side panel shows the Ratio range with two decimals"), [] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        const DispLutRecord* r = image ? image->dispModeLutRecord(0, 3) : nullptr;
        return r && image->getDispMode() == 3 && readsWithDecimals(rangeText(13), r->dispMin) &&
               readsWithDecimals(rangeText(12), r->dispMax);
    });
    const QString shown = onMain([] { return rangeText(13) + QStringLiteral(" .. ") + rangeText(12); });
    step(QStringLiteral("the side panel reads ") + shown);
    check(onMain([] {
              SeqImageOnDisk* image = ImageDocumentList::shared().last();
              return image && image->tracker && image->tracker->view3d.colourByD && image->getDispMode() == 3;
          }),
          QStringLiteral("the trajectories are coloured by D over the Ratio range"));
    quit();
}

} // namespace qvj_journeysTrackColourByDRange
