// The pixel-pair spike timing of a sparse image's continuous traces, as a user reaches it: the
// correlation window's spike-timing tab, its "spike counts" box, and "Apply to traces" in the
// event detection dialog. numpy writes three pixels, the first of which stays at 100 in every
// frame: a trace without spread correlates with nothing, so every correlogram bin of a unit of
// that pixel is 0, and every bin of every unit is a number (they were not numbers, 0 / 0).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "events/spikeTiming.h"

#include <QString>

#include <cmath>

using namespace journey;

namespace qvj_journeysSpikeTimingConstantPixel {

namespace spikeTimingConstantPixelJourney {

constexpr const char* kConstantPixelImage = R"PY(
import sys
data = spiking_courses(3, 300, 11, {1: [60, 170, 250], 2: [100, 180]})
data[:, 0] = 100.0
write_sparse_packet(sys.argv[1], data, numpy.arange(300), b'flat01', b'a constant pixel')
)PY";

SeqImageOnDisk* flatImage() { return journeySpikeTab::lastSparseImage(300, 3); }

// The units' correlograms once every unit is computed: "" while one is not, else "ok" or what
// differs from a constant pixel's zeros and finite bins.
QString correlogramVerdict()
{
    SparseImagePlot* p = journeySpikeTab::sparsePlotOf(flatImage());
    if (!p || p->spikePairs.pairs.empty())
        return QString();
    QString wrong;
    for (const SeqSpikePairEntry& e : p->spikePairs.pairs) {
        const SpikeTimingUnit* u = e.unit;
        if (!u || !u->continuous || u->correlogram.counts.count() == 0)
            return QString();
        const bool flat = e.rowA == 0 || e.rowB == 0;
        for (int64_t k = 0; k < u->correlogram.counts.count(); ++k) {
            const float r = u->correlogram.counts.data()[k];
            if (!std::isfinite(r) || (flat && r != 0.0f))
                wrong += QStringLiteral(" unit %1-%2 bin %3: %4").arg(e.rowA).arg(e.rowB).arg(k).arg(double(r));
        }
    }
    return wrong.isEmpty() ? QStringLiteral("ok") : wrong.left(400);
}

} // namespace spikeTimingConstantPixelJourney

JOURNEY(spiketiming_of_a_constant_pixels_trace_correlates_to_zero)
{
    using namespace spikeTimingConstantPixelJourney;
    const QString path = folder() + QStringLiteral("/flat.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kConstantPixelImage), {path});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the sparse image of three pixels and 300 frames"), [] { return flatImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString corr = QStringLiteral("flat01 correlation");
    waitWindow(corr);

    step(QStringLiteral("the spike-timing tab, its spike counts box, Apply to traces"));
    journeySpikeTab::chooseSpikeTimingTab(corr);
    const auto countsBox = [corr]() -> QWidget* { return button(corr, QStringLiteral("spike counts")); };
    const QPoint boxAt = onMain([&countsBox] {
        QWidget* w = countsBox();
        return w ? QPoint(6, w->height() / 2) : QPoint(-1, -1);
    });
    check(boxAt.x() >= 0, QStringLiteral("the spike-timing page has its spike counts box"));
    clickAt(countsBox, boxAt);
    const QString detect = QStringLiteral("re:^Event Detect \\(.* sparse plot\\)$");
    waitWindow(detect);
    click(detect, QStringLiteral("Apply to traces"));
    waitWindowGone(detect);

    QString verdict;
    waitFor(QStringLiteral("every unit's correlogram of the traces computed"), [&verdict] {
        verdict = correlogramVerdict();
        return !verdict.isEmpty();
    });
    check(verdict == QStringLiteral("ok"),
          QStringLiteral("the constant pixel's bins are 0 and every bin a number:") + verdict);
    quit();
}

} // namespace qvj_journeysSpikeTimingConstantPixel
