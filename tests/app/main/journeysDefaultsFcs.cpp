// Correlation analysis on the values the program offers: a simulated FCS recording (an A/D data
// file laid out byte by byte by numpy) opened and correlated through A/D Option › time
// correlation, its default (weighted) fit checked against the simulation's truth; and an A/D
// recording's events detected with the detection dialog's offered settings, whose correlogram is
// made from the correlation window's "spike timing" tab and checked against numpy's count of the
// spike intervals.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetect.h"
#include "events/view/SpikeTimingDialog.h"
#include "fcs/Correlation.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysDefaultsFcs {

// The journeys of every file are compiled together: these helpers have a namespace of their own.
namespace defaultsFcs {

// 10 s of fluorescence at 0.02 ms a sample whose fluctuations have the correlation of one 3D
// diffusing species: G(tau) = G0 / (1 + tau/tauD) / sqrt(1 + tau/(kappa^2 tauD)) with G0 0.1,
// tauD 1 ms and kappa 20 (the program's offered Rz/Rxy, 4.0/0.2). A stationary Gaussian process
// of that covariance about a mean of 3000 counts, made through the spectrum of its circular
// covariance.
constexpr const char* kFcsRecord = R"PY(
import sys, numpy
n = 500000
dt = 0.02
L = 1 << 21
k = numpy.arange(L)
lag = numpy.minimum(k, L - k) * dt
g = 0.1 / (1 + lag / 1.0) / numpy.sqrt(1 + lag / (400.0 * 1.0))
mean = 3000.0
s = numpy.fft.fft(mean * mean * g).real
s[s < 0] = 0
rng = numpy.random.default_rng(2024)
z = rng.standard_normal(L) + 1j * rng.standard_normal(L)
x = numpy.fft.fft(numpy.sqrt(s / L) * z).real[:n]
d = numpy.round(mean + x).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'fcs0000001') + d.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// 4 s of a recording at 0.02 ms a sample (0.5 mV a count): a flat trace with 60 spikes (each an
// 8-ms triangle of 1000 mV with its one highest sample at a time of its own, long enough for the
// offered shortest event of 2 ms above the offered 1 mV), spread so that no spacing
// lies within 0.2 ms of 100 ms. Prints numpy's count of the spacings t_j - t_i (j after i) inside
// the correlogram's offered range, -100 to 100 ms.
constexpr const char* kSpikeRecord = R"PY(
import sys, numpy
n = 200000
rng = numpy.random.default_rng(7)
while True:
    # 60 places at least 600 samples apart: drawn in the room left over, then spread out (drawn
    # anywhere and redrawn until apart took a hundred thousand draws).
    peaks = 300 + numpy.sort(rng.choice(n - 600 - 59 * 600, 60, replace=False)) + 600 * numpy.arange(60)
    t = peaks * 0.02e-3
    d = (t[None, :] - t[:, None])[numpy.triu_indices(60, 1)]
    if numpy.abs(numpy.abs(d) - 0.1).min() > 0.2e-3:
        break
x = numpy.zeros(n)
shape = 2000.0 * (1 - numpy.abs(numpy.arange(-200, 201)) / 201.0)
for p in peaks:
    x[p - 200:p + 201] += shape
x += rng.normal(0, 0.3, n)
d16 = numpy.round(x).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'spk0000001') + d16.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(len(peaks), int(numpy.count_nonzero((d >= -0.1) & (d < 0.1))))
)PY";

// The spike-timing browser of the record's correlation window (data ID `id`; its spike-timing
// data set is its browser), or null.
SpikeTimingBrowser* spikeBrowserOf(const QString& id)
{
    for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
        if (w->window() && w->window()->title().startsWith(id))
            return static_cast<SpikeTimingBrowser*>(w->spikeTimingBrowser());
    return nullptr;
}

// A recording of spikes written by numpy, opened, its events detected with the offered settings,
// its correlation window's spike-timing tab chosen and its browser holding the train's
// correlogram: the window, the train's row as the tab shows it, and numpy's mean and spread of
// the spike spacings inside the offered range.
struct SpikeTab {
    QString correlation, shownLabel;
    double meanMs = 0, sdMs = 0;
};

SpikeTab openTheSpikeTimingTab()
{
    const QString dta = folder() + QStringLiteral("/spikes.dta");
    // The spacings t_j - t_i (j after i) of at most 100 ms, the end of the correlogram's offered
    // range: their count, mean and spread (over their count) in ms.
    const QStringList peer = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(defaultsFcs::kSpikeRecord) +
                                        QStringLiteral("inside = d[(d >= 0) & (d <= 0.1)] * 1000\n"
                                                       "print(len(inside), inside.mean(), inside.std())\n"),
                                    {dta})
                                 .trimmed()
                                 .split(QLatin1Char('\n'));
    const QStringList spread = peer.value(1).split(QLatin1Char(' '));
    check(peer.size() == 2 && spread.size() == 3 && spread.value(0).toInt() >= 2,
          QStringLiteral("numpy wrote the recording and measured its spacings"));
    SpikeTab tab;
    tab.meanMs = spread.value(1).toDouble();
    tab.sdMs = spread.value(2).toDouble();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dta});
    waitWindow(QStringLiteral("re:^spikes"));
    bringToFront(QStringLiteral("re:^spikes"));

    step(QStringLiteral("events detected with the offered settings"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const int spikes = peer.value(0).section(QLatin1Char(' '), 0, 0).toInt();
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == spikes, QStringLiteral("the offered settings find the %1 spikes (%2)").arg(spikes).arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    bringToFront(QStringLiteral("re:^spikes"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    tab.correlation = QStringLiteral("re:^spk0000001");
    const QString& correlation = tab.correlation;
    waitWindow(correlation);
    step(QStringLiteral("the spike-timing tab"));
    journeySpikeTab::chooseSpikeTimingTab(correlation);
    waitFor(QStringLiteral("the tab's browser with the train's correlogram"), [] {
        SpikeTimingBrowser* b = defaultsFcs::spikeBrowserOf(QStringLiteral("spk0000001"));
        return b && b->sums.head && b->sums.head->item.correlogram.counts.count() > 0;
    });
    tab.shownLabel = onMain([correlation] {
        auto* tree = qobject_cast<QTreeView*>(control(correlation, 1501));
        return tree && tree->model() && tree->model()->rowCount() > 0 ? tree->model()->index(0, 0).data().toString()
                                                                        : QString();
    });
    check(!tab.shownLabel.isEmpty(), QStringLiteral("the tab lists the train"));
    return tab;
}

// The clipboard holds the tab's header and the train's row, its spacings' mean and spread as
// numpy has them.
void checkTheTrainsRowCopied(const SpikeTab& tab)
{
    const QStringList lines =
        onMain([] { return QGuiApplication::clipboard()->text(); }).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    step(QStringLiteral("copied: ") + lines.join(QStringLiteral(" | ")));
    check(lines.size() == 2 && lines.value(0) == QStringLiteral("spike pair\tSI\tCV5\tCV1\trange\tT\tb\tN\tJ"),
          QStringLiteral("the header and the train's one row"));
    const QString row = lines.value(1);
    check(row.section(QLatin1Char('\t'), 0, 0) == tab.shownLabel,
          QStringLiteral("the row is the train's \"%1\" (%2)").arg(tab.shownLabel, row.section(QLatin1Char('\t'), 0, 0)));
    // The spacings of every pair in range: "(m <mean>, s <spread>)".
    const QRegularExpressionMatch all =
        QRegularExpression(QStringLiteral("\\(m ([-0-9.]+), s ([-0-9.]+)\\)")).match(row);
    check(all.hasMatch(), QStringLiteral("the row gives its spacings' mean and spread"));
    const double copiedMean = all.captured(1).toDouble(), copiedSd = all.captured(2).toDouble();
    check(std::fabs(copiedMean - tab.meanMs) <= 0.2 && std::fabs(copiedSd - tab.sdMs) <= 0.2,
          QStringLiteral("mean %1 ms and spread %2 ms as numpy's %3 and %4")
              .arg(copiedMean)
              .arg(copiedSd)
              .arg(tab.meanMs)
              .arg(tab.sdMs));
}

} // namespace defaultsFcs

// The recording's correlation window fits its curve with the settings it offers (weighted, G∞
// fitted, every lag): the fit lands on the simulated G0 and diffusion time. It used to count its
// weights twice over and missed both several-fold.
JOURNEY(defaults_fcs_record_fit_lands_on_the_simulation)
{
    const OfferedFit fit =
        correlateAsOffered(QStringLiteral("fcs.dta"), defaultsFcs::kFcsRecord, QStringLiteral("fcs0000001"));
    check(fit.weighted, QStringLiteral("the offered fit is weighted"));
    check(std::fabs(fit.g0 - 0.1) <= 0.01, QStringLiteral("G0 within 10 % of 0.1 (%1)").arg(fit.g0));
    check(std::fabs(fit.tauD - 1.0) <= 0.1, QStringLiteral("tauD within 10 % of 1 ms (%1)").arg(fit.tauD));
    quit();
}

// Events detected in an A/D recording with the detection dialog's offered settings, then its
// correlation window's "spike timing" tab: the tab shows its settings and a browser of the
// detected train, whose row draws the train's correlogram; the correlogram counts the spike
// spacings numpy counts in the offered range, and the curve's "spike#" reads the events found.
// The tab used to show nothing, its "spike#" a count rate.
JOURNEY(defaults_fcs_spike_timing_tab_of_an_ad_record)
{
    const QString dta = folder() + QStringLiteral("/spikes.dta");
    const QStringList peer =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(defaultsFcs::kSpikeRecord), {dta})
            .trimmed()
            .split(QLatin1Char(' '));
    check(peer.size() == 2, QStringLiteral("numpy wrote the recording and counted its spacings"));
    const int spikes = peer.value(0).toInt(), spacings = peer.value(1).toInt();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dta});
    waitWindow(QStringLiteral("re:^spikes"));
    bringToFront(QStringLiteral("re:^spikes"));

    step(QStringLiteral("events detected with the offered settings"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == spikes, QStringLiteral("the offered settings find the %1 spikes (%2)").arg(spikes).arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    bringToFront(QStringLiteral("re:^spikes"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    const QString correlation = QStringLiteral("re:^spk0000001");
    waitWindow(correlation);
    step(QStringLiteral("the spike-timing tab"));
    journeySpikeTab::chooseSpikeTimingTab(correlation);
    waitFor(QStringLiteral("the tab's settings and browser"), [correlation] {
        SpikeTimingBrowser* b = defaultsFcs::spikeBrowserOf(QStringLiteral("spk0000001"));
        return b && b->sums.head && control(correlation, 1602) && control(correlation, 1603) &&
               qobject_cast<QTreeView*>(control(correlation, 1501));
    });
    step(QStringLiteral("the browser's row draws its correlogram"));
    waitFor(QStringLiteral("the correlogram computed"), [] {
        SpikeTimingBrowser* b = defaultsFcs::spikeBrowserOf(QStringLiteral("spk0000001"));
        return b && b->sums.head && b->sums.head->item.correlogram.counts.count() > 0;
    });
    struct Shown {
        int64_t bins = 0;
        double total = 0;
        QString label, spikeCount, header;
    };
    const Shown shown = onMain([correlation] {
        Shown s;
        SpikeTimingBrowser* b = defaultsFcs::spikeBrowserOf(QStringLiteral("spk0000001"));
        if (!b || !b->sums.head)
            return s;
        const SpikeTimingUnit::CorrelogramT& c = b->sums.head->item.correlogram;
        s.bins = c.counts.count();
        for (int64_t k = 0; k < s.bins; ++k)
            s.total += c.counts.data()[k];
        s.label = QString::fromLatin1(b->sums.head->item.label.text());
        // The correlation browser's first curve, in the column titled "spike#".
        if (auto* tree = qobject_cast<QTreeView*>(control(correlation, 1000)); tree && tree->model())
            for (int col = 0; col < tree->model()->columnCount(); ++col)
                if (tree->model()->headerData(col, Qt::Horizontal).toString() == QStringLiteral("spike#")) {
                    s.header = QStringLiteral("spike#");
                    s.spikeCount = tree->model()->index(0, col).data().toString();
                }
        return s;
    });
    step(QStringLiteral("row \"%1\": %2 bins, %3 spacings; spike# %4")
             .arg(shown.label)
             .arg(shown.bins)
             .arg(shown.total)
             .arg(shown.spikeCount));
    check(shown.bins == 40, QStringLiteral("40 bins of 5 ms over -100 to 100 ms (%1)").arg(shown.bins));
    check(shown.total == double(spacings),
          QStringLiteral("the correlogram counts what numpy counts (%1 against %2)").arg(shown.total).arg(spacings));
    check(shown.header == QStringLiteral("spike#") && shown.spikeCount == QString::number(found),
          QStringLiteral("the curve's spike# reads the %1 events (%2)").arg(found).arg(shown.spikeCount));
    const QImage picture = grab(correlation);
    check(!picture.isNull(), QStringLiteral("the correlation window can be seen"));
    quit();
}

// The spike-timing tab of a recording's correlation window, then Edit › Copy: the clipboard
// takes the tab's row of the detected train, its header and the train's line with the mean and
// spread of its spike spacings inside the offered range, as numpy has them. Copy there used to be
// the window's own, with no spike-timing row on the clipboard.
JOURNEY(defaults_fcs_spike_timing_tab_copies_its_rows)
{
    const defaultsFcs::SpikeTab tab = defaultsFcs::openTheSpikeTimingTab();

    step(QStringLiteral("Edit › Copy in the tab"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    waitFor(QStringLiteral("text on the clipboard"),
            [] { return onMain([] { return !QGuiApplication::clipboard()->text().isEmpty(); }); });
    defaultsFcs::checkTheTrainsRowCopied(tab);
    quit();
}

// The spike-timing tab of a recording's correlation window, then "Copy" from the contextual menu
// of the (empty) plot above it: the clipboard takes the tab's row of the detected train, as the
// window's Copy does, with the mean and spread of the spike spacings inside the offered range as
// numpy has them. The plot's item used to copy the window's picture there, with no row at all.
JOURNEY(defaults_fcs_spike_timing_plot_menu_copies_the_tabs_rows)
{
    const defaultsFcs::SpikeTab tab = defaultsFcs::openTheSpikeTimingTab();
    const QString& correlation = tab.correlation;

    step(QStringLiteral("\"Copy\" in the plot's contextual menu"));
    const QPoint middle = onMain([correlation] {
        QWidget* plot = control(correlation, int(qv::ExtractedCorrelationWindow::kTagPlot));
        return plot ? QPoint(plot->width() / 2, plot->height() / 2) : QPoint();
    });
    check(!middle.isNull(), QStringLiteral("the plot is shown above the tab"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseContextMenuItem([correlation] { return control(correlation, int(qv::ExtractedCorrelationWindow::kTagPlot)); },
                          middle, QStringLiteral("Copy"));
    waitFor(QStringLiteral("text on the clipboard"),
            [] { return onMain([] { return !QGuiApplication::clipboard()->text().isEmpty(); }); });
    defaultsFcs::checkTheTrainsRowCopied(tab);
    quit();
}

} // namespace qvj_journeysDefaultsFcs
