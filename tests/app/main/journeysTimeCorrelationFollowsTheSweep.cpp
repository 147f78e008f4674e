// The time correlation of an A/D window follows the sweep the window goes on to: a file of two
// sweeps written by numpy (a level of 1000 counts, then of 3000), opened, correlated through
// A/D Option › time correlation, and the window's sweep box stepped up by its arrow. One
// correlation window then shows the second sweep, named by its data ID, and its browser's
// "count/s" is that sweep's rate of counts as numpy sums them. (It stayed on the first sweep's
// curves.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "ui/MyDataBrowser.h"


#include <cmath>

using namespace journey;

namespace qvj_journeysTimeCorrelationFollowsTheSweep {

namespace timeCorrelationSweeps {

// Two sweeps of 0.4 s at 0.02 ms a sample, Poisson counts about a level of 1000 and of 3000
// (data IDs tcs0000001 and tcs0000002). Prints the second sweep's counts per second.
constexpr const char* kTwoSweeps = R"PY(
import sys, numpy
n, dt = 20000, 0.02e-3
rng = numpy.random.default_rng(41)
rates = []
with open(sys.argv[1], 'wb') as f:
    for k, level in enumerate((1000, 3000)):
        counts = rng.poisson(level, n).astype('<i2')
        f.write(header(n, b'tcs000000%d' % (k + 1), dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
        rates.append(float(counts.astype(numpy.int64).sum()) / (n * dt))
print(repr(rates[1]))
)PY";

// The correlation windows on the screen: how many, the title of the last one seen and the
// "count/s" text on its first row.
struct ShownCorrelation {
    int windows = 0;
    QString title, countRate;
};

ShownCorrelation shownCorrelation()
{
    return onMain([] {
        ShownCorrelation s;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            if (!w->window() || !w->window()->isVisibleNS())
                continue;
            ++s.windows;
            s.title = w->window()->title();
            s.countRate.clear();
            DataBrowserModel* m = w->browser.model();
            if (!m || !w->browser.root || w->browser.root->children().isEmpty())
                continue;
            const int col = m->columnOfProperty(qv::kColumnCountRate);
            if (col >= 0)
                s.countRate = m->indexForItem(w->browser.root->children().front(), col).data(Qt::DisplayRole).toString();
        }
        return s;
    });
}

} // namespace timeCorrelationSweeps

JOURNEY(time_correlation_follows_the_sweep_shown)
{
    using namespace timeCorrelationSweeps;
    const QString file = folder() + QStringLiteral("/twosweeps.dta");
    bool ok = false;
    const double truth =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoSweeps), {file}).trimmed().toDouble(&ok);
    check(ok && truth > 0, QStringLiteral("numpy wrote the sweeps and summed the second (%1 counts/s)").arg(truth));
    const QString data = QStringLiteral("re:^twosweeps");
    journeySteps::startAndCorrelateAdRecord(file, data);
    waitWindow(QStringLiteral("re:^tcs0000001"));
    waitFor(QStringLiteral("the first sweep's correlation window shows its rate"), [] {
        const ShownCorrelation s = shownCorrelation();
        return s.windows == 1 && s.title.startsWith(QStringLiteral("tcs0000001")) && !s.countRate.isEmpty() &&
               programIdle();
    });

    AdDialog* const ad = journeySteps::clickSweepBoxUpperArrow(data, QStringLiteral("tcs0000001"));
    waitFor(QStringLiteral("the window on the second sweep"),
            [ad] { return onMain([ad] { return ad->dataIDString(); }) == QStringLiteral("tcs0000002"); });
    waitFor(QStringLiteral("a correlation window of the second sweep with its rate"), [] {
        const ShownCorrelation s = shownCorrelation();
        return s.title.startsWith(QStringLiteral("tcs0000002")) && !s.countRate.isEmpty() && programIdle();
    });
    const ShownCorrelation shown = shownCorrelation();
    step(QStringLiteral("%1 correlation window(s), \"%2\", count/s %3 where numpy sums %4")
             .arg(shown.windows)
             .arg(shown.title, shown.countRate)
             .arg(truth));
    check(shown.windows == 1, QStringLiteral("one correlation window, of the sweep shown"));
    const double rate = shown.countRate.toDouble(&ok);
    // The column gives three significant digits.
    check(ok && std::fabs(rate - truth) <= 0.005 * truth,
          QStringLiteral("the second sweep's rate is numpy's %1 (%2)").arg(truth).arg(shown.countRate));
    quit();
}

} // namespace qvj_journeysTimeCorrelationFollowsTheSweep
