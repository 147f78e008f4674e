// An analysis range over the F0 frames: with F/F0 chosen in the image's ratio settings the raw1
// plot shows the first frame as the grey F0 band; "Analyze..." from its context menu shows the
// maximum's range as a translucent band, and dragged onto the first frame it tints the F0 band
// there (a quarter of the range's colour over the band's grey). The opaque F0 band used to be
// painted over the range, which vanished over the F0 frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace journey;

namespace qvj_journeysPlotAnalyseRangeOverF0 {

namespace plotAnalyseRangeOverF0Journey {

QWidget* coreViewOf(const QString& plot)
{
    QWidget* w = window(plot);
    return w ? static_cast<QWidget*>(w->findChild<PlotWindowCoreView*>()) : nullptr;
}

QString fieldText(int tag)
{
    return onMain([tag] {
        auto* f = qobject_cast<QLineEdit*>(control(QStringLiteral("Analyze"), tag));
        return f ? f->text() : QString();
    });
}

bool near(const QColor& c, int red, int green, int blue)
{
    return std::abs(c.red() - red) <= 2 && std::abs(c.green() - green) <= 2 && std::abs(c.blue() - blue) <= 2;
}

// The columns whose pixels have the colour over a third of the picture's height or more.
std::vector<int> columnsOf(const QImage& picture, int red, int green, int blue)
{
    std::vector<int> out;
    for (int x = 0; x < picture.width(); ++x) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            n += near(picture.pixelColor(x, y), red, green, blue);
        if (n > picture.height() / 3)
            out.push_back(x);
    }
    return out;
}

} // namespace plotAnalyseRangeOverF0Journey

JOURNEY(plot_analyse_range_shows_over_the_f0_band)
{
    using namespace plotAnalyseRangeOverF0Journey;
    const QString tif = folder() + QStringLiteral("/f0range.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (1000 + 300 * numpy.sin(numpy.arange(40) / 4.0))[:, None, None] * numpy.ones((40, 48, 64))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("f0range.tif"), QStringLiteral("0.05"));
    const QString raw = journeySteps::drawFirstRoi(QStringLiteral("re:f0range"), QPoint(10, 8), QPoint(40, 30));
    waitWindowGone(QStringLiteral("About Qorvane"));

    // F/F0 with the F0 frames the ratio settings offer: the first frame.
    journeySteps::chooseFOverF0OfTheFirstFrame(QStringLiteral("f0range.tif"));
    bringToFront(raw);
    const int grey = int(std::lround(47872.0 / 65535 * 255));
    std::vector<int> band;
    waitFor(QStringLiteral("the raw1 plot draws the F0 band"), [raw, grey, &band] {
        band = columnsOf(grab(raw), grey, grey, grey);
        return !band.empty();
    });
    step(QStringLiteral("the F0 band over x %1-%2").arg(band.front()).arg(band.back()));

    const auto graph = journeySteps::plotGraphInFront(raw);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(QStringLiteral("Analyze"));
    // The maximum's band, first of the bands, is grabbed in its middle and moved left until its
    // start lies just before the first frame. Its place in the window's picture follows from the
    // F0 band's, which spans the first frame step (0 to 0.05 s), and the fields' time unit.
    const QString before = fieldText(21), end = fieldText(22);
    const QString unit = onMain([] {
        QWidget* label = control(QStringLiteral("Analyze"), 20);
        return label ? label->property("text").toString() : QString();
    });
    const double perUnit = unit.contains(QStringLiteral("[msec]")) ? 0.001 : unit.contains(QStringLiteral("[min]")) ? 60.0 : 1.0;
    const double stepPx = double(band.back() + 1 - band.front());
    auto xOf = [&](double sec) { return band.front() + sec / 0.05 * stepPx; };
    const double startSec = before.toDouble() * perUnit, endSec = std::min(end.toDouble() * perUnit, 1.95);
    step(QStringLiteral("the maximum's range as the dialog opens: %1 to %2 %3").arg(before, end, unit));
    check(endSec > startSec, QStringLiteral("the maximum's range has a length"));
    const QPoint coreInWindow = onMain([raw] {
        QWidget* v = coreViewOf(raw);
        QWidget* w = window(raw);
        return v && w ? v->mapTo(w, QPoint(0, 0)) : QPoint();
    });
    const QSize core = onMain([raw] {
        QWidget* v = coreViewOf(raw);
        return v ? v->size() : QSize();
    });
    check(core.width() > 60, QStringLiteral("the plot's core view is shown"));
    const QPoint from(int(std::lround(xOf((startSec + endSec) / 2))) - coreInWindow.x(), core.height() / 2);
    // A third of a second further, so that the start lies well before the first frame.
    const int left = int(std::lround(xOf(startSec) - band.front() + 6 * stepPx));
    drag([raw] { return coreViewOf(raw); }, from, from - QPoint(left, 0));
    waitFor(QStringLiteral("the maximum's start field follows the band"), [before] { return fieldText(21) != before; });
    step(QStringLiteral("the maximum's range after the drag: %1 to %2 (was from %3)")
             .arg(fieldText(21), fieldText(22), before));

    // Over the first frame: the F0 band's grey, then each switched-on range that covers the
    // frame laid over it at alpha 0.25 in table order: the maximum (65535, 39168, 65535), and the
    // baseline (47872 grey) when its range, which the dialog shows, covers the frame too.
    double r = grey, g = grey;
    r = 0.25 * 255 + 0.75 * r;
    g = 0.25 * 39168.0 / 65535 * 255 + 0.75 * g;
    const double baseFrom = fieldText(17).toDouble() * perUnit, baseTo = fieldText(18).toDouble() * perUnit;
    if (std::min(baseFrom, baseTo) <= 0 && std::max(baseFrom, baseTo) >= 0.05) {
        r = 0.25 * grey + 0.75 * r;
        g = 0.25 * grey + 0.75 * g;
    }
    const int red = int(std::lround(r)), green = int(std::lround(g));
    step(QStringLiteral("baseline %1 to %2 %3; the first frame should show (%4, %5, %4)")
             .arg(fieldText(17), fieldText(18), unit).arg(red).arg(green));
    std::vector<int> tinted;
    waitFor(QStringLiteral("the range tints the F0 band"), [raw, red, green, &tinted] {
        tinted = columnsOf(grab(raw), red, green, red);
        return !tinted.empty();
    });
    const int inside = int(std::count_if(tinted.begin(), tinted.end(),
                                         [&band](int x) { return x >= band.front() && x <= band.back(); }));
    step(QStringLiteral("tinted columns over x %1-%2, %3 of them inside the F0 band's %4")
             .arg(tinted.front()).arg(tinted.back()).arg(inside).arg(band.size()));
    check(inside * 2 >= int(band.size()), QStringLiteral("the range shows over the F0 band"));
    check(columnsOf(grab(raw), grey, grey, grey).size() * 2 < band.size(),
          QStringLiteral("the F0 band's plain grey is covered where the range lies"));

    click(QStringLiteral("Analyze"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Analyze"));
    quit();
}

} // namespace qvj_journeysPlotAnalyseRangeOverF0
