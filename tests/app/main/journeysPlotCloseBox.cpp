// A time-course plot's close box: the raw1 plot of a ROI drawn on a time lapse is hidden by its
// close box, not deleted; the image's Window submenu still names it and brings it back with the
// values it had, each frame's value numpy's frame mean (the frames are uniform, so any ROI reads
// them).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysPlotCloseBox {

namespace plotCloseBoxJourney {

SeqPlotWindowT* raw1PlotWindow() { return journeySteps::raw1PlotWindowOfLastImage(); }

} // namespace plotCloseBoxJourney

JOURNEY(plot_close_box_hides_the_plot_and_the_window_menu_shows_it_again)
{
    using namespace plotCloseBoxJourney;
    // Twelve uniform frames 1 s apart, frame i at 100 + 25 i.
    const QString plot = journeySteps::startWithATwelveFrameLapsePlot(
        QStringLiteral("ramp.tif"), QStringLiteral("100 + 25 * t"), QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);

    step(QStringLiteral("the plot window's close box"));
    post([plot] {
        if (QWidget* w = window(plot))
            w->close();
    });
    waitWindowGone(plot);
    check(onMain([] {
              SeqPlotWindowT* p = raw1PlotWindow();
              return p && p->isOpen();
          }),
          QStringLiteral("the plot's window is hidden, not closed"));

    // The image's submenu of the Window menu, titled as its window, names the hidden plot.
    const QString imageTitle = QStringLiteral("ramp.tif");
    bringToFront(imageTitle);
    const QStringList windowMenu = menuItems({QStringLiteral("Window")});
    check(windowMenu.contains(imageTitle),
          QStringLiteral("the Window menu has the image's submenu: ") + windowMenu.join(QStringLiteral(" | ")));
    const QString submenu = imageTitle;
    const QStringList items = menuItems({QStringLiteral("Window"), submenu});
    check(items.contains(QStringLiteral("raw1 plot")),
          QStringLiteral("the image's submenu names the hidden plot: ") + items.join(QStringLiteral(" | ")));
    chooseMenu({QStringLiteral("Window"), submenu, QStringLiteral("raw1 plot")});
    waitWindow(plot);

    // The plot kept its values: numpy's frame means.
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    const QString want = python(QStringLiteral("import sys, tifffile\n"
                                               "d = tifffile.imread(sys.argv[1]).astype(float)\n"
                                               "print(' '.join('%g' % m for m in d.mean(axis=(1, 2))))\n"),
                                {tif})
                             .trimmed();
    const QStringList means = want.split(QLatin1Char(' '));
    check(means.size() == 12, QStringLiteral("numpy's twelve frame means"));
    const QString got = onMain([] {
        QStringList out;
        SeqPlotWindowT* p = raw1PlotWindow();
        if (!p || !p->plot() || p->plot()->unitCount() != 1)
            return QString();
        for (int64_t i = 0; i < p->plot()->pointCount(); ++i)
            out << QString::number(double(p->plot()->value(0, i, 0)), 'g', 6);
        return out.join(QLatin1Char(' '));
    });
    step(QStringLiteral("the plot's values %1, numpy's %2").arg(got, want));
    check(got == want, QStringLiteral("the plot shown again holds the ROI's time course"));
    quit();
}

} // namespace qvj_journeysPlotCloseBox
