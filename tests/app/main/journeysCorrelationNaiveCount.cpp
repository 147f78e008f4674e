// The naive count rate of a record's correlation: an A/D recording whose level fades (written by
// numpy), opened, correlated through A/D Option › time correlation, and the window's "bleach
// correction" ticked. The browser then shows "c/s(naive)" beside the curve's name, the record's
// counts before the correction per second, as numpy sums them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/CorrelationScanningFCS.h"
#include "ui/MyDataBrowser.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationNaiveCount {

namespace correlationNaiveCount {

// 1 s at 0.02 ms a sample, 0.5 mV a count: a level of 2000 counts fading to a third, with
// Poisson scatter. Prints the recording's summed millivolts per second.
constexpr const char* kFadingRecord = R"PY(
import sys, numpy
n, dt = 50000, 0.02e-3
rng = numpy.random.default_rng(7)
level = 2000 * numpy.exp(-numpy.arange(n) * dt / 0.9)
counts = rng.poisson(level).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'nai0000001', dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(repr(0.5 * float(counts.astype(numpy.int64).sum()) / (n * dt)))
)PY";

// What the browser of the record's correlation window shows: whether its naive column is there,
// the column's header and its text on the curve's row.
struct NaiveColumn {
    bool shown = false;
    QString header, value;
};

NaiveColumn naiveColumn(const QString& id)
{
    return onMain([id] {
        NaiveColumn c;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            if (!w->window() || !w->window()->title().startsWith(id) || !w->browser.model() || !w->browser.root)
                continue;
            DataBrowserModel* m = w->browser.model();
            const int col = m->columnOfProperty(qv::kColumnNaiveCountRate);
            if (col < 0 || w->browser.root->children().isEmpty())
                return c;
            c.shown = true;
            c.header = m->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
            c.value = m->indexForItem(w->browser.root->children().front(), col).data(Qt::DisplayRole).toString();
        }
        return c;
    });
}

} // namespace correlationNaiveCount

JOURNEY(correlation_bleach_correction_shows_the_naive_count_rate)
{
    using namespace correlationNaiveCount;
    const QString file = folder() + QStringLiteral("/fading.dta");
    bool ok = false;
    const double truth =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kFadingRecord), {file}).trimmed().toDouble(&ok);
    check(ok && truth > 0, QStringLiteral("numpy wrote the recording and summed it (%1 mV/s)").arg(truth));
    journeySteps::startAndCorrelateAdRecord(file, QStringLiteral("re:^fading"));
    const QString id = QStringLiteral("nai0000001");
    const QString correlation = QStringLiteral("re:^") + id;
    waitWindow(correlation);
    check(!naiveColumn(id).shown, QStringLiteral("no naive column while the bleach correction is off"));

    step(QStringLiteral("bleach correction ticked"));
    setChecked(correlation, int(qv::CorrelationScanningFCS::kTagBleachCorrection), true);
    waitFor(QStringLiteral("the naive column shows a rate"), [id] { return !naiveColumn(id).value.isEmpty(); }, 120000);
    const NaiveColumn shown = naiveColumn(id);
    step(QStringLiteral("\"%1\" shows %2 where numpy sums %3").arg(shown.header, shown.value).arg(truth));
    check(shown.header == QStringLiteral("c/s(naive)"), QStringLiteral("the column is \"c/s(naive)\" (%1)").arg(shown.header));
    const double rate = shown.value.toDouble(&ok);
    // The column gives three significant digits.
    check(ok && std::fabs(rate - truth) <= 0.005 * truth,
          QStringLiteral("the naive rate is numpy's %1 (%2)").arg(truth).arg(shown.value));
    quit();
}

} // namespace qvj_journeysCorrelationNaiveCount
