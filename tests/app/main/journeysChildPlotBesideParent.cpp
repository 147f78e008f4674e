// The raw1 plot's "Differentiate" after the plot was enlarged: the child plot opens beside its
// parent, as large as it, not at the plots' first size.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QRect>
#include <QWidget>

using namespace journey;

namespace qvj_journeysChildPlotBesideParent {

JOURNEY(differentiate_opens_the_child_plot_beside_its_parent_at_its_size)
{
    const QString tif = folder() + QStringLiteral("/rising.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.arange(6)[:, None, None]\n"
                          "d = (400 + 50 * f + 0 * numpy.zeros((1, 48, 64))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rising.tif"), QStringLiteral("0.1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:rising"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    // The user makes the plot larger (a drag of its corner) before asking for the derivative.
    const QString enlarged = onMain([plot] {
        QWidget* p = window(plot);
        if (!p)
            return QString();
        p->resize(p->width() + 120, p->height() + 90);
        return QStringLiteral("%1 x %2").arg(p->width()).arg(p->height());
    });
    step(QStringLiteral("the plot enlarged to ") + enlarged);
    check(!enlarged.isEmpty(), QStringLiteral("the raw1 plot is on screen"));
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Differentiate"));
    const QString child = QStringLiteral("re:^raw1_diff$");
    waitWindow(child);

    const QString frames = onMain([plot, child] {
        QWidget* p = window(plot);
        QWidget* c = window(child);
        if (!p || !c)
            return QString();
        const QRect a = p->frameGeometry(), b = c->frameGeometry();
        return QStringLiteral("%1 %2 %3 %4 / %5 %6 %7 %8")
            .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
            .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
    });
    step(QStringLiteral("parent / child frames: ") + frames);
    const QStringList halves = frames.split(QStringLiteral(" / "));
    check(halves.size() == 2, QStringLiteral("both windows are on screen"));
    const QStringList a = halves.value(0).split(QLatin1Char(' ')), b = halves.value(1).split(QLatin1Char(' '));
    check(a.size() == 4 && b.size() == 4 && a[2] == b[2] && a[3] == b[3],
          QStringLiteral("the child plot is as large as its parent"));
    // Toward the parent's right, as far as the screen lets it.
    check(b.value(0).toInt() > a.value(0).toInt(), QStringLiteral("the child plot stands to its parent's right"));
    quit();
}

} // namespace qvj_journeysChildPlotBesideParent
