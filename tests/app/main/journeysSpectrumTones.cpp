// The frequency chart of an A/D record of a tone near the top of its range, reached from the A/D
// Option menu, given a time width the record holds and copied as CSV from the plot menu, as a
// user reads its numbers: the tone shows at its amplitude in the chart's band of its frequency.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFrequencyChart.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "plot/frequencyChartPlot.h"
#include "plot/graphAxis.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace journey;

namespace qvj_journeysSpectrumTones {

namespace {

// The tone record's frequency chart from A/D Option › "frequency chart", its time width typed as
// 2 s and Return pressed; the window's chart (to be asked on the main thread).
std::function<AdFrequencyChart*()> openToneChartOfTwoSecondWindows(AdDialog* ad)
{
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("frequency chart")});
    const QString title = QStringLiteral("frequency chart: tone");
    waitWindow(title);
    const auto chart = [ad] { return !ad->frequencyCharts.isEmpty() ? ad->frequencyCharts.front() : nullptr; };
    waitFor(QStringLiteral("the chart"), [chart] { return chart() && chart()->plot(); });
    doubleClick(title, AdFrequencyChart::kTagTimeWidth);
    type(title, AdFrequencyChart::kTagTimeWidth, QStringLiteral("2"));
    key(title, Qt::Key_Return);
    return chart;
}

} // namespace

// A tone at 0.4 of the sampling rate lies between the chart's elements of 1/2 and 1/3 of it,
// where the chart showed nothing. The offered width (10 s) is longer than the record, so the
// user types 2 s (one column of 40,000 samples, 32,768 of them transformed): the copied CSV
// holds, in the band from 1/3 up to 1/2 of the rate (headed 10,000 Hz), the tone's magnitude
// 3000 x 32,768 / 2 less at most the Hann window's scalloping (0.85).
JOURNEY(spectrum_tone_near_the_top_of_the_frequency_chart)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const QString title = QStringLiteral("frequency chart: tone");
    const std::function<AdFrequencyChart*()> chart = openToneChartOfTwoSecondWindows(ad);
    waitFor(QStringLiteral("the chart's column of 2 s"), [chart] {
        AdFrequencyChart* c = chart();
        if (c && c->graphView())
            c->graphView()->update();
        return c && c->plot() && c->plot()->columnCount >= 1 && c->plot()->binCount > 0 && !c->plot()->needsData;
    });
    const auto view = [chart]() -> QWidget* {
        AdFrequencyChart* c = chart();
        return c ? c->graphView() : nullptr;
    };
    const QPoint middle = onMain([view] { return view()->rect().center(); });
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    chooseContextMenuItem(view, middle, QStringLiteral("copy as CSV"));
    waitFor(QStringLiteral("the CSV on the clipboard"), [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString csv = folder() + QStringLiteral("/tone.csv");
    check(onMain([csv] {
              QFile out(csv);
              return out.open(QIODevice::WriteOnly) && out.write(QGuiApplication::clipboard()->text().toUtf8()) > 0;
          }),
          QStringLiteral("the copied CSV kept"));
    const QString verdict = python(QStringLiteral(
        "import sys, numpy\n"
        "rows = [l.split(',') for l in open(sys.argv[1]).read().splitlines()]\n"
        "f = numpy.array([float(v) for v in rows[0][1:]])\n"
        "v = numpy.array([float(x) if x else numpy.nan for x in rows[1][1:]])\n"
        "k = int(numpy.argmin(numpy.abs(f - 10000)))\n"
        "want = 3000 * 32768 / 2\n"
        "print('%.0f %.3f' % (f[k], v[k] / want))\n"),
        {csv}).trimmed();
    step(QStringLiteral("numpy reads the band headed %1 Hz at %2 of the tone's magnitude").arg(
        verdict.section(QLatin1Char(' '), 0, 0), verdict.section(QLatin1Char(' '), 1, 1)));
    const double share = verdict.section(QLatin1Char(' '), 1, 1).toDouble();
    check(verdict.startsWith(QStringLiteral("10000 ")) && share > 0.84 && share < 1.01,
          QStringLiteral("the 8 kHz tone shows at its amplitude in the chart's band of its frequency: ") + verdict);
    quit();
}

namespace {

// Of the picture the screen shows of the window (the last one drawn, not drawn afresh), the
// columns near `x` of `view` (view coordinates) that stand out grey (red, green and blue alike,
// smoothed over two columns) from the chart 3 columns to the left, over at least 70 % of the
// view's middle half: the frequency chart's lines at the A/D window's range.
bool greyLineOnScreen(QWidget* view, int x)
{
    QWidget* top = view->window();
    QScreen* screen = top->screen();
    if (!screen)
        return false;
    const QImage shown = screen->grabWindow(top->winId()).toImage();
    const QPoint origin = view->mapTo(top, QPoint(0, 0));
    const int y0 = origin.y() + view->height() / 4, y1 = origin.y() + 3 * view->height() / 4;
    for (int c = x - 1; c <= x + 1; ++c) {
        const int px = origin.x() + c;
        if (px < 0 || px >= shown.width() || y0 < 0 || y1 > shown.height())
            continue;
        int grey = 0;
        for (int y = y0; y < y1; ++y) {
            const QColor v = shown.pixelColor(px, y), beside = shown.pixelColor(std::max(px - 3, 0), y);
            const bool alike = std::abs(v.red() - v.green()) <= 4 && std::abs(v.green() - v.blue()) <= 4;
            grey += alike && v.red() >= 40 && std::abs(v.red() - beside.red()) >= 30;
        }
        if (grey * 10 >= (y1 - y0) * 7)
            return true;
    }
    return false;
}

} // namespace

// The frequency chart marks the part of the sweep its A/D window shows with two grey lines. The
// user opens the chart on the 3 s tone (2 s windows: the chart's time axis runs 0 to 1 s), then
// asks the A/D window for 50 ms a division: it shows 0 to 0.5 s, and the chart on the screen
// draws its line at 0.5 s, the middle of its time axis, where none stood before.
JOURNEY(frequency_chart_follows_the_range_its_ad_window_shows)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const QString title = QStringLiteral("frequency chart: tone");
    const std::function<AdFrequencyChart*()> chart = openToneChartOfTwoSecondWindows(ad);
    waitFor(QStringLiteral("the chart's column of 2 s"), [chart] {
        AdFrequencyChart* c = chart();
        return c && c->plot() && c->plot()->columnCount >= 1 && !c->plot()->needsData && c->plot()->xAxis &&
               std::abs(c->plot()->xAxis->length - 1.0) < 1e-9;
    });
    // The column of the time axis' middle (0.5 s of 0 to 1 s), in the chart view.
    const int middle = onMain([chart] {
        const graph::Axis* X = chart()->plot()->xAxis;
        return int(std::lround(X->pixelStart + X->pixelLength / 2));
    });
    waitFor(QStringLiteral("the chart drawn on the screen"), [chart] {
        return chart() && chart()->graphView() && !chart()->graphView()->grab().isNull();
    });
    check(!onMain([chart, middle] { return greyLineOnScreen(chart()->graphView(), middle); }),
          QStringLiteral("no grey line in the middle of the chart while the A/D window shows the whole 3 s"));
    bringToFront(QStringLiteral("tone"));
    doubleClick(QStringLiteral("tone"), AdDialog::kTagTimePerDiv);
    type(QStringLiteral("tone"), AdDialog::kTagTimePerDiv, QStringLiteral("50"));
    key(QStringLiteral("tone"), Qt::Key_Return);
    waitFor(QStringLiteral("the A/D window showing 0 to 0.5 s"),
            [ad] { return std::abs(ad->disp_starttime) < 1e-9 && std::abs(ad->disp_stoptime - 0.5) < 1e-9; });
    waitFor(QStringLiteral("the chart's grey line at 0.5 s on the screen"),
            [chart, middle] { return chart() && greyLineOnScreen(chart()->graphView(), middle); });
    quit();
}

// The 3 s tone in 2 s windows is one column, 0 to 2 s, and the chart's time axis runs 0 to 1 s:
// the column fills the chart. Its noise (20 counts a sample) gives every band of the offered 0 to
// 100 Hz thousands of counts, above the offered colour range of 0.1 to 100, so on the screen the
// chart shows the colour bar's top colour at 10 %, 50 % and 90 % of its time axis (it was an empty
// chart of the bar's bottom colour, the column ending where it starts).
JOURNEY(frequency_chart_of_one_column_fills_its_time_axis)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const QString title = QStringLiteral("frequency chart: tone");
    const std::function<AdFrequencyChart*()> chart = openToneChartOfTwoSecondWindows(ad);
    waitFor(QStringLiteral("the chart's column of 2 s drawn"), [chart] {
        AdFrequencyChart* c = chart();
        return c && c->plot() && c->plot()->columnCount == 1 && !c->plot()->needsData && !c->plot()->needsRender &&
               c->plot()->xAxis && std::abs(c->plot()->xAxis->length - 1.0) < 1e-9;
    });
    const QRgb bottom = onMain([chart] { return QRgb(chart()->lutView()->colours.front() | 0xff000000u); });
    const QRgb top = onMain([chart] { return QRgb(chart()->lutView()->colours.back() | 0xff000000u); });
    check(bottom != top, QStringLiteral("the colour bar's ends differ"));
    // The chart's pixels at 50 Hz, 10 %, 50 % and 90 % along its time axis, as the screen shows
    // the window.
    const auto shown = [chart]() -> std::vector<QRgb> {
        QWidget* view = chart()->graphView();
        QWidget* top = view->window();
        QScreen* screen = top->screen();
        if (!screen)
            return {};
        const QImage image = screen->grabWindow(top->winId()).toImage();
        const QPoint origin = view->mapTo(top, QPoint(0, 0));
        const graph::Axis* X = chart()->plot()->xAxis;
        const graph::Axis* Y = chart()->plot()->yAxis;
        const int y = origin.y() + view->height() - int(std::lround(Y->pixelOf(50.0)));
        std::vector<QRgb> out;
        for (double share : {0.1, 0.5, 0.9}) {
            const int x = origin.x() + int(std::lround(X->pixelStart + X->pixelLength * share));
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                return {};
            out.push_back(image.pixel(x, y) | 0xff000000u);
        }
        return out;
    };
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    // The screen shows the chart's image at the three points: a colour of one of the bar's ends.
    std::vector<QRgb> pixels;
    waitFor(QStringLiteral("the chart's image on the screen"), [&] {
        pixels = onMain(shown);
        return pixels.size() == 3 && std::all_of(pixels.begin(), pixels.end(), [&](QRgb p) {
                   return near(p, top) || near(p, bottom);
               });
    });
    for (size_t i = 0; i < pixels.size(); ++i)
        check(near(pixels[i], top),
              QStringLiteral("the chart at %1 % of its time axis shows the bar's top colour %2 (it shows %3; the bottom is %4)")
                  .arg(int(10 + 40 * i))
                  .arg(top, 8, 16)
                  .arg(pixels[i], 8, 16)
                  .arg(bottom, 8, 16));
    quit();
}

} // namespace qvj_journeysSpectrumTones
