// The fit range a live curves window fills in from its own lags stays that window's: a sparse
// image's pixel plot brings its correlation window and the fits window of its curves, whose fit
// range fields take the pixel curves' lags (a millisecond a frame); an A/D record correlated
// afterwards through A/D Option › time correlation still fits from its own first lag, the
// record's sample interval numpy wrote (0.05 ms), not from the pixel curves' lags.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "fcs/Correlation.h"
#include "fcs/view/CorrelationUIonline.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QString>

#include <cmath>

using namespace journey;

namespace qvj_journeysLiveFitsRangeStaysItsOwn {

namespace {

constexpr const char* kSparseImage = R"PY(
import sys, numpy
data = spiking_courses(4, 400, 9, {0: [50, 210], 1: [80, 190, 300], 2: [120], 3: [260, 340]})
write_sparse_packet(sys.argv[1], data, numpy.arange(400), b'livefr', b'correlation on')
)PY";

// The fit range fields of the fits window titled `title`, "from|to", or empty.
QString fitsWindowRange(const QString& title)
{
    for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
        if (dynamic_cast<qv::LiveCorrelationCurvesWindow*>(w) && w->window() && w->window()->title() == title)
            return w->getString(qv::ExtractedCorrelationWindow::kTagFitFrom) + QStringLiteral("|") +
                   w->getString(qv::ExtractedCorrelationWindow::kTagFitTo);
    return QString();
}

} // namespace

JOURNEY(live_fits_windows_filled_in_range_is_not_the_next_analysis_range)
{
    const QString sparse = folder() + QStringLiteral("/livefr.dts");
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kSparseImage), {sparse});
    python(QString::fromLatin1(kAdToneRecord), {record});

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    step(QStringLiteral("File › Open the sparse image: its pixel plot's curves fill their fits window's range"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({sparse});
    const QString fits = QStringLiteral("livefr correlation fits");
    waitWindow(fits);
    waitFor(QStringLiteral("the fits window's range filled in from its curves' lags"), [fits] {
        const QString range = onMain([fits] { return fitsWindowRange(fits); });
        return !range.isEmpty() && !range.startsWith(QLatin1Char('|')) && !range.endsWith(QLatin1Char('|'));
    });
    const QString filled = onMain([fits] { return fitsWindowRange(fits); });
    step(QStringLiteral("the fits window shows %1").arg(filled));

    step(QStringLiteral("File › Open the A/D record and A/D Option › time correlation"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("re:^tone"));
    bringToFront(QStringLiteral("re:^tone"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    const QString id = QStringLiteral("17o05028");
    waitWindow(QStringLiteral("re:^") + id);
    waitFor(QStringLiteral("the record's first curve fitted"), [id] {
        return onMain([id] {
            qv::corr::FcsUnit* u = firstCorrelationCurve(id);
            return u && u->fit.fitted;
        });
    }, 120000);
    const double from = onMain([id] {
        qv::corr::FcsUnit* u = firstCorrelationCurve(id);
        return u ? u->fit.settings.fitTauFrom : -1.0;
    });
    check(std::abs(from - 0.05) < 1e-6,
          QStringLiteral("the record's fit starts at its own first lag, 0.05 ms (it starts at %1 ms; the fits window "
                         "showed %2)")
              .arg(from)
              .arg(filled));
    quit();
}

} // namespace qvj_journeysLiveFitsRangeStaysItsOwn
