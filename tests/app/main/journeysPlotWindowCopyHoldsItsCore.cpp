// A plot window copied with Edit › Copy while the window is in front and its plot view has not
// the focus: the window's picture (its plot view, drawn with the views inside it) goes on the
// pasteboard as a PDF. The data lie in the plot's core view over the plot area; the picture
// used to hold the axes alone. Read back by poppler at 72 dpi (a pixel a point), the picture
// has the screen's coloured ink (the peak plot's points, the time-course plot's curve) where
// the screen shows it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/AdPeakPlot.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "platform/gui/PasteboardNS.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysPlotWindowCopyHoldsItsCore {

namespace {

// What the screen shows of a plot window's plot view and where its core view lies in it.
struct PlotOnScreen {
    QImage picture;
    QRect core;
    bool plotViewHasFocus = true;
};

PlotOnScreen plotWindowOnScreen(PlotWindowT* w)
{
    PlotOnScreen out;
    PlotWindowViewNS* view = w ? w->plotView() : nullptr;
    PlotWindowCoreView* core = w ? w->coreView() : nullptr;
    if (!view || !core)
        return out;
    out.picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    out.core = QRect(core->mapTo(view, QPoint(0, 0)), core->size());
    QWidget* focus = QApplication::focusWidget();
    out.plotViewHasFocus = focus && (focus == view || view->isAncestorOf(focus));
    return out;
}

// The pasteboard's PDF, written to `name` in the journey's folder; its first page as poppler
// renders it at 72 dpi.
QImage copiedPdfPage(const QString& name)
{
    const QByteArray pdf = onMain([] {
        for (const PasteboardItemNS& item : PasteboardNS::general().pasteboardItems())
            if (item.hasType(pbNS::PDF))
                return item.dataForType(pbNS::PDF);
        return QByteArray();
    });
    check(pdf.startsWith("%PDF"), QStringLiteral("the pasteboard holds the window's PDF"));
    const QString path = folder() + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QFile f(path);
    check(f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size(), QStringLiteral("the picture written to a file"));
    f.close();
    const QString out = folder() + QLatin1Char('/') + name;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), path, out});
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

bool coloured(const QColor& c)
{
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100;
}

// Of the screen's coloured pixels in the core view, how many the page has in about their colour
// at their place or a pixel beside it (the screen and poppler smooth a thin line's edges each
// their own way).
struct InkKept {
    int onScreen = 0;
    int kept = 0;
};

InkKept colouredInkKept(const PlotOnScreen& screen, const QImage& page)
{
    InkKept out;
    const QRect r = screen.core.intersected(screen.picture.rect()).intersected(page.rect());
    const auto near = [&page](int x, int y, const QColor& s) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (!page.rect().contains(x + dx, y + dy))
                    continue;
                const QColor p = page.pixelColor(x + dx, y + dy);
                if (std::abs(p.red() - s.red()) + std::abs(p.green() - s.green()) + std::abs(p.blue() - s.blue()) < 150)
                    return true;
            }
        return false;
    };
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor s = screen.picture.pixelColor(x, y);
            if (!coloured(s))
                continue;
            ++out.onScreen;
            if (near(x, y, s))
                ++out.kept;
        }
    return out;
}

// Edit › Copy with the window in front as it came there, then the copy read back against the
// screen.
void copyAndCompare(PlotWindowT* const w, const QString& name, int leastInk)
{
    const PlotOnScreen screen = onMain([w] { return plotWindowOnScreen(w); });
    check(!screen.picture.isNull() && !screen.core.isEmpty(), QStringLiteral("the plot view and its core view on screen"));
    check(!screen.plotViewHasFocus, QStringLiteral("the plot view has not the focus: the window copies itself"));
    step(QStringLiteral("Edit › Copy"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    const QImage page = copiedPdfPage(name);
    check(page.size() == screen.picture.size(),
          QStringLiteral("the picture is the plot view's size: %1 x %2")
              .arg(page.width())
              .arg(page.height()));
    const InkKept ink = colouredInkKept(screen, page);
    step(QStringLiteral("coloured pixels in the core view: %1 on screen, %2 of them in the picture").arg(ink.onScreen).arg(ink.kept));
    check(ink.onScreen >= leastInk, QStringLiteral("the screen shows the plot's data"));
    check(ink.kept >= 0.9 * ink.onScreen, QStringLiteral("the picture has the data where the screen shows them"));
}

} // namespace

JOURNEY(peak_plot_window_copied_holds_its_points)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("points"), QStringLiteral("pnts"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));

    step(QStringLiteral("the peak box, the plot switch and Replot as offered"));
    journeySteps::openPeakPlotOf(QStringLiteral("points"));
    journeySteps::replotAsOffered();
    waitFor(QStringLiteral("three sweeps plotted"), [ad] { return onMain([ad] { return ad->peakPlot.units.size() == 3; }); });

    step(QStringLiteral("the peak plot in front"));
    bringToFront(QStringLiteral("points peak plot"));
    auto* const w = onMain([ad] { return static_cast<PlotWindowT*>(static_cast<AdPeakPlotWindowT*>(ad->peakPlot.window.get())); });
    // Three sweeps, a point for each measure's peak: each point a disc of several pixels.
    copyAndCompare(w, QStringLiteral("peak"), 12);
    quit();
}

JOURNEY(time_course_plot_window_copied_holds_its_curve)
{
    const QString tif = folder() + QStringLiteral("/rising.tif");
    journeySteps::writeRisingTimeLapse(tif);
    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the time lapse; a ROI on it"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rising.tif"));
    waitFor(QStringLiteral("the time lapse of eight frames"),
            [] { return onMain([] { return journeySteps::risingTimeLapse() != nullptr; }); });
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("rising.tif"), QPoint(4, 4), QPoint(20, 16));
    waitFor(QStringLiteral("the raw1 plot's last frame"), [] {
        return !std::isnan(onMain([] { return journeySteps::raw1PlotValue(journeySteps::risingTimeLapse(), 7, 0); }));
    });

    step(QStringLiteral("the raw1 plot in front"));
    bringToFront(plot);
    auto* const w = onMain([] { return static_cast<PlotWindowT*>(journeySteps::raw1PlotWindowOfLastImage()); });
    check(w != nullptr, QStringLiteral("the raw1 plot window"));
    // The ROI's red curve across the eight frames.
    copyAndCompare(w, QStringLiteral("raw1"), 30);
    quit();
}

} // namespace qvj_journeysPlotWindowCopyHoldsItsCore
