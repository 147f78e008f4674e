// Window › Rearrange windows... with three image windows open and the number of columns it
// offers: the windows go into a grid of two columns and two rows over the screen, row after row
// from the top (38 points below the top edge, 4 right of the left edge), in the order of their
// titles, each with its top-left corner at its cell's; the Log stays where it was.
#include "tests/app/main/journey.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysRearrangeWindows {

QPoint topLeftOnScreen(const QString& title)
{
    return onMain([title] {
        QWidget* w = window(title);
        return w ? w->frameGeometry().topLeft() : QPoint(-100000, -100000);
    });
}

JOURNEY(window_rearrange_puts_three_windows_in_two_columns_from_the_top)
{
    const QStringList names = {QStringLiteral("a.tif"), QStringLiteral("b.tif"), QStringLiteral("c.tif")};
    python(QStringLiteral("import sys, os, numpy, tifffile\n"
                          "for n in sys.argv[2:]:\n"
                          "    tifffile.imwrite(os.path.join(sys.argv[1], n), numpy.full((30, 40), 9, numpy.uint16))\n"),
           QStringList{folder()} + names);
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    for (const QString& n : names) {
        chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
        answerOpenPanel({folder() + QLatin1Char('/') + n});
        waitWindow(n);
    }
    const QPoint logBefore = topLeftOnScreen(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Rearrange windows...")});
    const QString ask = QStringLiteral("has:Rearrange windows (n=3). Number of Columns?");
    waitDialogTakesInput(ask);
    const QString offered = onMain([ask] {
        auto* f = qobject_cast<QLineEdit*>(control(ask, 5));
        return f ? f->text() : QString();
    });
    check(offered == QStringLiteral("2"), QStringLiteral("two columns offered for three windows: ") + offered);
    click(ask, 1);
    waitWindowGone(ask);

    // The cells over the screen as Qt reports it (y down): 4 off the left, 38 off the top.
    const QRect screen = onMain([] {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->geometry() : QRect();
    });
    check(!screen.isEmpty(), QStringLiteral("a screen"));
    const double cellWidth = (screen.width() - 4) / 2.0, cellHeight = (screen.height() - 38) / 2.0;
    auto cell = [&](int k) {
        return QPoint(int(std::lround(screen.x() + 4 + (k % 2) * cellWidth)),
                      int(std::lround(screen.y() + 38 + (k / 2) * cellHeight)));
    };
    auto near = [](QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; };
    waitFor(QStringLiteral("the three windows at their cells"), [&] {
        for (int k = 0; k < 3; ++k) {
            QWidget* w = window(names[k]);
            if (!w || !near(w->frameGeometry().topLeft(), cell(k)))
                return false;
        }
        return true;
    });
    for (int k = 0; k < 3; ++k) {
        const QPoint at = topLeftOnScreen(names[k]);
        step(QStringLiteral("%1 at %2, %3 (cell %4, %5)").arg(names[k]).arg(at.x()).arg(at.y()).arg(cell(k).x()).arg(cell(k).y()));
    }
    check(topLeftOnScreen(QStringLiteral("Log")) == logBefore, QStringLiteral("the Log is not moved"));
    quit();
}

} // namespace qvj_journeysRearrangeWindows
