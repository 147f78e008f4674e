// A short A/D recording (400 samples at 0.02 ms, written by numpy), opened and correlated through
// A/D Option › time correlation, then the window's "bleach correction" ticked. Its running mean
// would span less than one sample, so there is nothing to fit: the record is correlated as it is,
// every sample counted, and the curve stays the one drawn before the box was ticked. The
// correction dropped such a record and the window's curve went flat.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/AdDialogCorrelation.h"
#include "fcs/CorrelationScanningFCS.h"
#include "fcs/view/CorrelationWindow.h"
#include "fcs/view/RecordCorrelationWindow.h"

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysCorrelationShortRecordBleach {

namespace shortRecordBleach {

constexpr const char* kShortRecord = R"PY(
import sys, numpy
n, dt = 400, 0.02e-3
rng = numpy.random.default_rng(11)
counts = rng.poisson(500 + 200 * (numpy.arange(n) % 7 == 0)).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'sbl0000001', dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(n)
)PY";

// The record correlation window of `id`: how often its correlation was fed, the samples its
// first curve counted at the first lag, and the curve the window shows.
struct ShortRecordState {
    int64_t feeds = -1, seen = -1;
    std::vector<double> g;
};

ShortRecordState shortRecordState(const QString& id)
{
    return onMain([id] {
        ShortRecordState s;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            auto* r = dynamic_cast<qv::RecordCorrelationWindow*>(w);
            if (!r || !r->window() || !r->window()->title().startsWith(id) || !r->correlation())
                continue;
            const auto& c = *r->correlation();
            s.feeds = c.feeds;
            if (!c.points.empty() && !c.points.front()->units.empty() &&
                !c.points.front()->units.front()->intervals.empty())
                s.seen = c.points.front()->units.front()->intervals.front().seen;
            if (const qv::corr::FcsUnit* u = firstCorrelationCurve(id))
                s.g = u->g;
        }
        return s;
    });
}

} // namespace shortRecordBleach

JOURNEY(correlation_bleach_correction_keeps_a_record_too_short_to_smooth)
{
    using namespace shortRecordBleach;
    const QString file = folder() + QStringLiteral("/short.dta");
    const QString written = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kShortRecord), {file}).trimmed();
    check(written == QStringLiteral("400"), QStringLiteral("numpy wrote the recording (%1)").arg(written));
    journeySteps::startAndCorrelateAdRecord(file, QStringLiteral("re:^short"));
    const QString id = QStringLiteral("sbl0000001");
    const QString correlation = QStringLiteral("re:^") + id;
    waitWindow(correlation);
    waitFor(QStringLiteral("the record correlated without the correction"), [id] {
        const ShortRecordState s = shortRecordState(id);
        return s.feeds >= 1 && s.seen == 400 && !s.g.empty() && programIdle();
    });
    const ShortRecordState before = shortRecordState(id);

    step(QStringLiteral("bleach correction ticked"));
    setChecked(correlation, int(qv::CorrelationScanningFCS::kTagBleachCorrection), true);
    waitFor(QStringLiteral("the record fed again"), [id, before] {
        return shortRecordState(id).feeds > before.feeds && programIdle();
    });
    const ShortRecordState after = shortRecordState(id);
    check(after.seen == 400, QStringLiteral("every sample correlated with the correction on (%1)").arg(after.seen));
    bool same = after.g.size() == before.g.size();
    double largest = 0;
    for (size_t i = 0; same && i < after.g.size(); ++i) {
        largest = std::max(largest, std::fabs(before.g[i]));
        same = std::fabs(after.g[i] - before.g[i]) <= 1e-6 * std::max(1.0, std::fabs(before.g[i]));
    }
    check(same && largest > 0,
          QStringLiteral("the curve as drawn before the box was ticked (%1 lags, largest %2)").arg(after.g.size()).arg(largest));
    quit();
}

} // namespace qvj_journeysCorrelationShortRecordBleach
