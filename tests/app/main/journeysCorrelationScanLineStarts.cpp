// Scan lines of a record's scanning FCS start on their own sample: an A/D recording of 100,000
// samples at 0.02 ms, each sample its own value (written by numpy), opened, correlated through
// A/D Option › time correlation, "lines" typed as 300 in the window's scanning box and "scanning
// FCS on" ticked. The binned trace holds, for every line, the sum of the three samples around the
// middle of the line captured from the sample counted m * 100000 / 300 + 25 (the 0.5 ms offset),
// as numpy finds them in whole numbers; line 195 and others were captured one sample early.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/CorrelationScanningFCS.h"
#include "fcs/view/RecordCorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QStringList>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysCorrelationScanLineStarts {

namespace correlationScanLineStarts {

// The recording, then numpy's trace: 333 samples a line, the window of three from position 165
// of each line, as many lines as end inside the record; printed as one comma-separated line.
constexpr const char* kRampRecord = R"PY(
import sys, numpy
n, dt, lines, offset, width = 100000, 0.02e-3, 300, 25, 3
x = (numpy.arange(n) % 30011).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'sls0000001', dt) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
spl = n // lines
trace = []
for m in range(lines):
    first = m * n // lines + offset - 1
    if first + spl > n:
        break
    at = first + spl // 2 - width // 2
    trace.append(int(x[at:at + width].astype(numpy.int64).sum()))
print(','.join(map(str, trace)))
)PY";

// The binned trace of the record's correlation (channel 0 of its one position, a value a line),
// empty while there is none.
std::vector<int32_t> binnedTrace(const QString& id)
{
    return onMain([id] {
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            auto* r = dynamic_cast<qv::RecordCorrelationWindow*>(w);
            if (!r || !r->window() || !r->window()->title().startsWith(id) || !r->correlation() ||
                !r->correlation()->scanningOn)
                continue;
            return r->correlation()->firstChannelTrace;
        }
        return std::vector<int32_t>();
    });
}

} // namespace correlationScanLineStarts

JOURNEY(correlation_scan_lines_start_on_their_own_sample)
{
    using namespace correlationScanLineStarts;
    const QString file = folder() + QStringLiteral("/ramp.dta");
    const QStringList numbers =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kRampRecord), {file}).trimmed().split(',');
    std::vector<int32_t> truth;
    for (const QString& v : numbers)
        truth.push_back(v.toInt());
    check(truth.size() == 299, QStringLiteral("numpy wrote the recording and binned %1 lines").arg(truth.size()));
    journeySteps::startAndCorrelateAdRecord(file, QStringLiteral("re:^ramp"));
    const QString id = QStringLiteral("sls0000001");
    const QString correlation = QStringLiteral("re:^") + id;
    waitWindow(correlation);

    step(QStringLiteral("300 lines, then scanning FCS on"));
    type(correlation, int(qv::RecordCorrelationWindow::kTagLineCount), QStringLiteral("300"));
    key(correlation, Qt::Key_Return);
    setChecked(correlation, int(qv::RecordCorrelationWindow::kTagScanningOn), true);
    waitFor(QStringLiteral("the record's lines binned"),
            [id, n = truth.size()] { return binnedTrace(id).size() == n; }, 120000);
    const std::vector<int32_t> shown = binnedTrace(id);
    int64_t wrong = 0, firstWrong = -1;
    for (size_t m = 0; m < truth.size(); ++m)
        if (shown[m] != truth[m] && wrong++ == 0)
            firstWrong = int64_t(m);
    check(wrong == 0, QStringLiteral("every line is numpy's (%1 differ, the first line %2)").arg(wrong).arg(firstWrong));
    check(shown[195] == truth[195],
          QStringLiteral("line 195 is numpy's %1 (%2)").arg(truth[195]).arg(shown[195]));
    quit();
}

} // namespace qvj_journeysCorrelationScanLineStarts
