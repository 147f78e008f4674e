// A take with "subtract background" on shows the corrected frame over the frame's own range: the
// dummy camera leaves the background and the frame blank, so every corrected pixel is the largest
// value of its type, and the automatic range starts there. The range used to stay where the
// pixel type's range had put it, far below the frame, whatever the corrected frame held.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "image/tools/BioImageUtilDlg.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstdint>

using namespace journey;

namespace qvj_journeysCameraSubtractBackgroundRange {

namespace subtractBackgroundRangeJourney {

// "display minimum/belt bottom" and "display maximum/belt top" as the side panel's range buttons
// show them (main thread).
QString shownRange()
{
    auto* low = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(13));
    auto* high = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(12));
    return low && high && low->isVisible() ? low->text() + QLatin1Char(' ') + high->text() : QString();
}

// The smallest and largest pixel of the full frame's first plane, read from its data (main
// thread); -1 and -1 without data.
std::pair<int64_t, int64_t> framePixelRange()
{
    BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
    const uint8_t* plane = f.planeBytesAt(0, 0, 0);
    if (!f.dataLoaded || !plane)
        return {-1, -1};
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int64_t i = 0; i < f.pixelCount(); ++i) {
        const auto v = int64_t(BioImageOnline::pixelValueOf(plane, f.pixelType, i));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

} // namespace subtractBackgroundRangeJourney

using namespace subtractBackgroundRangeJourney;

JOURNEY(camera_take_with_subtract_background_shows_the_corrected_frames_range)
{
    const QString panel = QStringLiteral("CCD");
    const QString dialog = QStringLiteral("Background images");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("background row 1 switched on with the settings it offers, and taken"));
    click(panel, 78);
    waitWindow(dialog);
    click(dialog, 7);
    waitFor(QStringLiteral("row 1 shown with its settings"), [dialog] {
        return onMain([dialog] {
            QWidget* field = control(dialog, 11);
            return field && field->isVisible();
        });
    });
    click(dialog, QStringLiteral("Take"));
    waitFor(QStringLiteral("background 1 taken"),
            [] { return onMain([] { return BioImageDialog::panel(0)->backgroundImages[0].dataLoaded; }); });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    step(QStringLiteral("\"subtract background\" turned on"));
    waitFor(QStringLiteral("the switch offered, a background matching the full frame"), [panel] {
        return onMain([panel] {
            QWidget* box = control(panel, 105);
            return box && box->isEnabled();
        });
    });
    click(panel, 105);
    waitFor(QStringLiteral("the full frame subtracting its background"),
            [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.isSubBack; }); });

    journeySteps::takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);
    waitFor(QStringLiteral("the side panel showing the full frame's range"), [] {
        return onMain([] {
            return BioImageUtilDlg::shared().currentImage() ==
                       static_cast<BioImage*>(&BioImageDialog::panel(0)->fullImage) &&
                   !shownRange().isEmpty();
        });
    });
    const auto [lo, hi] = onMain(framePixelRange);
    const QString shown = onMain(shownRange);
    step(QStringLiteral("the frame's pixels %1 to %2; the range shown: %3").arg(lo).arg(hi).arg(shown));
    // Blank background and frame: every corrected pixel is the type's largest value.
    check(lo > 0 && lo == hi, QStringLiteral("the corrected frame is uniform at the type's largest value"));
    const QStringList parts = shown.split(QLatin1Char(' '));
    check(parts.size() == 2 && parts[0] == QStringLiteral("%1/%1").arg(lo),
          QStringLiteral("the display range and the belt start at the frame's value: ") + shown);
    const QStringList top = parts.size() == 2 ? parts[1].split(QLatin1Char('/')) : QStringList();
    check(top.size() == 2 && top[0].toDouble() > double(lo) && top[0] == top[1],
          QStringLiteral("the display range and the belt end above it: ") + shown);
    quit();
}

} // namespace qvj_journeysCameraSubtractBackgroundRange
