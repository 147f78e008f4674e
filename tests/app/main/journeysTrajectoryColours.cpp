// The trajectory colour selector as a user reaches it: a time lapse of moving dots tracked with
// the QDot tracker's offered settings, the 3-D trajectory view's "colours..." button, and the
// selector's gamma bar read from its drawn pixels: the colour table's first entry (black in the
// image's grey table) along the bottom, its last (white) along the top; and a negative gamma
// typed in, which bends the whole bar to the table's last entry, its bottom row included.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QImage>
#include <QWidget>

#include <utility>

using namespace journey;

namespace qvj_journeysTrajectoryColours {

// needs: xvfb
JOURNEY(trajectory_colour_selector_gamma_bar_stands_bottom_up)
{
    journeySteps::trackMovingDots();

    step(QStringLiteral("the colour selector from the 3-D view, its gamma bar as drawn"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("colours..."));
    waitWindow(QStringLiteral("trajectory colours"));
    struct Rows {
        int bottom = -1, top = -1, height = 0;
    };
    auto barRows = [] {
        Rows r;
        QWidget* w = window(QStringLiteral("trajectory colours"));
        QWidget* bar = w ? w->findChild<QWidget*>(QStringLiteral("lut")) : nullptr;
        if (!bar || bar->height() < 16)
            return r;
        const QImage img = bar->grab().toImage();
        r.height = img.height();
        r.bottom = qGray(img.pixel(img.width() / 2, img.height() - 1));
        r.top = qGray(img.pixel(img.width() / 2, 0));
        return r;
    };
    waitFor(QStringLiteral("the gamma bar drawn"), [&] { return barRows().height > 0; });
    const Rows rows = onMain(barRows);
    check(rows.bottom < 16 && rows.top > 239,
          QStringLiteral("the bar runs from black at the bottom (%1) to white at the top (%2) of its %3 rows")
              .arg(rows.bottom)
              .arg(rows.top)
              .arg(rows.height));
    click(QStringLiteral("trajectory colours"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("trajectory colours"));
    quit();
}

namespace {

// The grey levels of the gamma bar's bottom and top rows in the middle column; -1 while it is not
// drawn.
std::pair<int, int> gammaBarEnds()
{
    QWidget* w = window(QStringLiteral("trajectory colours"));
    QWidget* bar = w ? w->findChild<QWidget*>(QStringLiteral("lut")) : nullptr;
    if (!bar || bar->height() < 16)
        return {-1, -1};
    const QImage img = bar->grab().toImage();
    return {qGray(img.pixel(img.width() / 2, img.height() - 1)), qGray(img.pixel(img.width() / 2, 0))};
}

} // namespace

// needs: xvfb
JOURNEY(trajectory_colour_selector_negative_gamma_whitens_the_whole_bar)
{
    journeySteps::trackMovingDots();

    step(QStringLiteral("the colour selector from the 3-D view, a gamma of -1 typed in"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("colours..."));
    waitWindow(QStringLiteral("trajectory colours"));
    waitFor(QStringLiteral("the gamma bar drawn"), [] { return gammaBarEnds().first >= 0; });
    type(QStringLiteral("trajectory colours"), 103, QStringLiteral("-1"));
    key(QStringLiteral("trajectory colours"), Qt::Key_Tab);
    // t^(1/gamma) x 256 is 256 / t, at least 256 for every t in (0, 1] and infinite at 0: the
    // grey table's last entry (white) on every row.
    waitFor(QStringLiteral("the gamma bar white from its bottom row to its top"), [] {
        const auto [bottom, top] = gammaBarEnds();
        return bottom > 239 && top > 239;
    });
    const auto [bottom, top] = onMain(gammaBarEnds);
    check(bottom > 239 && top > 239,
          QStringLiteral("bottom row %1 and top row %2 are both white").arg(bottom).arg(top));
    click(QStringLiteral("trajectory colours"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("trajectory colours"));
    quit();
}

} // namespace qvj_journeysTrajectoryColours
