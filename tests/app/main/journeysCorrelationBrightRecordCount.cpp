// The count rate of a bright record's time correlation: a sweep of 200,000 samples at 0.02 ms
// (4 s) of Poisson counts about 30,000, written by numpy, opened and correlated through
// A/D Option › time correlation. Its counts sum to about 6,000,000,000, past the 32 bits a
// count used to be kept in; the correlation window's "count/s" is the rate numpy sums. (The
// count wrapped round and the column showed about 4.26e+08 rather than 1.5e+09.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "ui/MyDataBrowser.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationBrightRecordCount {

// One sweep (data ID brt0000001); prints its counts per second.
constexpr const char* kBrightSweep = R"PY(
import sys, numpy
n, dt = 200000, 0.02e-3
counts = numpy.random.default_rng(52).poisson(30000, n)
assert counts.max() <= 32767
with open(sys.argv[1], 'wb') as f:
    f.write(header(n, b'brt0000001', dt) + counts.astype('<i2').tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(repr(float(counts.astype(numpy.int64).sum()) / (n * dt)))
)PY";

// The visible correlation windows and the "count/s" text on the first row of the last one.
struct BrightShown {
    int windows = 0;
    QString countRate;
};

BrightShown brightShown()
{
    return onMain([] {
        BrightShown s;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            if (!w->window() || !w->window()->isVisibleNS())
                continue;
            ++s.windows;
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

JOURNEY(correlation_count_rate_of_a_bright_record_past_32_bits)
{
    const QString file = folder() + QStringLiteral("/bright.dta");
    bool ok = false;
    const double truth =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kBrightSweep), {file}).trimmed().toDouble(&ok);
    // The check only means something when the counts pass 32 bits.
    check(ok && truth * 4.0 > 4294967296.0,
          QStringLiteral("numpy wrote the sweep and summed %1 counts/s over 4 s").arg(truth));
    const QString data = QStringLiteral("re:^bright");
    journeySteps::startAndCorrelateAdRecord(file, data);
    waitWindow(QStringLiteral("re:^brt0000001"));
    waitFor(QStringLiteral("the correlation window shows its rate"), [] {
        const BrightShown s = brightShown();
        return s.windows == 1 && !s.countRate.isEmpty() && programIdle();
    });
    const BrightShown shown = brightShown();
    step(QStringLiteral("count/s %1 where numpy sums %2").arg(shown.countRate).arg(truth));
    const double rate = shown.countRate.toDouble(&ok);
    // The column gives three significant digits.
    check(ok && std::fabs(rate - truth) <= 0.005 * truth,
          QStringLiteral("the rate is numpy's %1 (%2)").arg(truth).arg(shown.countRate));
    quit();
}

} // namespace qvj_journeysCorrelationBrightRecordCount
