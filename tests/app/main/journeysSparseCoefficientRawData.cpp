// The raw data of a correlation-coefficient plot's spike detectors as a user reaches them: numpy
// writes a sparse image (three pixels with spikes at known frames, the correlation on) and a
// kernel of the spikes' shape. File › Open shows the pixel plot; its menu's "create a
// correlation coefficient plot with a kernel" takes the kernel file and opens the coefficient
// plot with its correlation window, whose spike-timing tab detects each pixel's spikes in the
// coefficients (above 0.5, typed in the detection dialog). A pixel's curve chosen in the browser
// of the curves shows that pixel's detector in the event information: its "raw data" box is
// offered, and ticked, the peak graph shows the pixel's own course around the event as numpy
// wrote it, not the coefficients.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectInfoWindow.h"
#include "plot/graph.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QByteArray>
#include <QCheckBox>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysSparseCoefficientRawData {

namespace sparseCoefficientRawData {

constexpr int kPixels = 3, kFrames = 300;

// The image, its courses as float32 (frames x pixels) and the kernel: the spikes' rise and fall,
// as pairs of time (ms) and value.
constexpr const char* kImageAndKernel = R"PY(
import sys, numpy
out, courses, kernel = sys.argv[1], sys.argv[2], sys.argv[3]
data = spiking_courses(3, 300, 5, {0: [60, 200], 1: [90, 230], 2: [140]}).astype(numpy.float32)
data.tofile(courses)
write_sparse_packet(out, data, numpy.arange(300), b'coef01', b'coefficients')
t = numpy.arange(-3, 16)
k = numpy.where(t >= 0, 30.0 * numpy.exp(-t / 6.0), 0.0)
open(kernel, 'w').write(''.join('%d\t%.6f\n' % (a, b) for a, b in zip(t, k)))
)PY";

SeqImageOnDisk* coefImage() { return journeySpikeTab::lastSparseImage(kFrames, kPixels); }

// The pixel plot's first correlation-coefficient plot, or null.
SparseImageCorrelationPlot* coefPlot()
{
    SparseImagePlot* p = journeySpikeTab::sparsePlotOf(coefImage());
    if (!p)
        return nullptr;
    for (const auto& child : p->childPlots)
        if (auto* c = dynamic_cast<SparseImageCorrelationPlot*>(child.get()))
            return c;
    return nullptr;
}

// The values of the current event's trace in the event information's peak graph (its last set).
std::vector<double> peakGraphTrace()
{
    EventDetectInfoWindow* info = EventDetectInfoWindow::shared();
    if (!info || !info->peakGraph())
        return {};
    graph::Graph* g = info->peakGraph()->graph();
    auto* t = g->plots.count() > 0 ? dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0)) : nullptr;
    if (!t || t->yData.count() == 0)
        return {};
    const heapT<double>* h = t->yData.elementAt(t->yData.count() - 1);
    return std::vector<double>(h->elementAt(0), h->elementAt(0) + h->count());
}

} // namespace sparseCoefficientRawData

JOURNEY(sparse_coefficient_plot_detector_shows_the_pixel_course_as_raw_data)
{
    using namespace sparseCoefficientRawData;
    const QString image = folder() + QStringLiteral("/coefficients.dts");
    const QString courses = folder() + QStringLiteral("/courses.f32");
    const QString kernel = folder() + QStringLiteral("/spike.txt");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kImageAndKernel),
           {image, courses, kernel});
    QFile f(courses);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("numpy's courses are readable"));
    const QByteArray written = f.readAll();
    check(written.size() == qsizetype(sizeof(float)) * kPixels * kFrames, QStringLiteral("numpy's courses are whole"));
    const auto course = [&written](int64_t frame, int pixel) {
        float v = 0;
        std::memcpy(&v, written.constData() + sizeof(float) * size_t(frame * kPixels + pixel), sizeof v);
        return double(v);
    };

    const QString corr = QStringLiteral("coef01 correlation");
    journeySteps::startAndOpenSparseImage(image, [] { return coefImage() != nullptr; }, corr);

    step(QStringLiteral("the pixel plot's menu: a correlation coefficient plot with numpy's kernel"));
    journeySteps::plotCorrelationCoefficientsWithKernel(kernel, corr);

    step(QStringLiteral("the coefficient plot's spike-timing tab and its spike counts, detected above a coefficient of 0.5"));
    // The newest correlation window, the coefficient plot's, is in front.
    journeySpikeTab::chooseSpikeTimingTab(corr);
    waitFor(QStringLiteral("the coefficient plot in spike timing"),
            [] { return coefPlot() && coefPlot()->correlation().isSpikeTimingOn(); });
    // The threshold offered is the pixels' own, above any coefficient: half the largest one.
    journeySpikeTab::detectRowSpikesAsOffered(corr, QStringLiteral("re:^Event Detect \\(.*corr_coef.*\\)$"),
                                              QStringLiteral("0.5"));
    waitFor(QStringLiteral("every pixel's detector of the coefficients"),
            [] { return coefPlot() && coefPlot()->spikeDetectors[0].size() == size_t(kPixels); });

    step(QStringLiteral("the second pixel's curve chosen in the browser: the event information shows its detector"));
    journeySpikeTab::chooseSecondFitsRow(QStringLiteral("coef01 correlation fits"));
    waitFor(QStringLiteral("the event information shows the coefficient plot's second detector"), [] {
        SparseImageCorrelationPlot* c = coefPlot();
        return c && c->spikeDetectors[0].size() == size_t(kPixels) &&
               EventDetectInfoDialog::shownDetector() == c->spikeDetectors[0][1].get();
    });
    const auto rawBox = [] { return EventDetectInfoWindow::shared()->findChild<QCheckBox*>(QStringLiteral("peakDispRawData")); };
    waitFor(QStringLiteral("the event information shown with an event of the detector"), [rawBox] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        return d && d->selectedEvent >= 0 && EventDetectInfoWindow::shared()->isVisible() && rawBox();
    });
    check(onMain([rawBox] { return rawBox()->isEnabled() && !rawBox()->isChecked(); }),
          QStringLiteral("the \"raw data\" box is offered, not ticked"));
    const std::vector<double> shownBefore = onMain([] { return peakGraphTrace(); });
    const int64_t peak = onMain([] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        if (!d || d->selectedSet < 0 || d->selectedSet > 3 || d->selectedEvent < 0 ||
            d->selectedEvent >= d->sets[d->selectedSet].events.count())
            return int64_t(-1);
        return int64_t(eventDetectPeakPoint(*d->sets[d->selectedSet].events.elementAt(d->selectedEvent)));
    });
    const QString selection = onMain([] {
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        return d ? QStringLiteral("set %1, event %2 of %3").arg(d->selectedSet).arg(d->selectedEvent).arg(d->sets[0].events.count()) : QString();
    });
    check(peak >= 0 && !shownBefore.empty(),
          QStringLiteral("the peak graph shows the event at frame %1 (%2, %3 points)").arg(peak).arg(selection).arg(shownBefore.size()));
    check(std::fabs(*std::max_element(shownBefore.begin(), shownBefore.end())) <= 1.0 + 1e-6,
          QStringLiteral("before, the peak graph shows coefficients (at most 1)"));

    step(QStringLiteral("\"raw data\" ticked: the pixel's course around the event"));
    const QPoint boxAt = onMain([rawBox] { return QPoint(6, rawBox()->height() / 2); });
    clickAt([rawBox] { return static_cast<QWidget*>(rawBox()); }, boxAt);
    // The courses stand about 100, far above any coefficient.
    waitFor(QStringLiteral("the peak graph redrawn from the raw data"), [] {
        const std::vector<double> y = peakGraphTrace();
        return !y.empty() && *std::max_element(y.begin(), y.end()) > 2.0;
    });
    const std::vector<double> raw = onMain([] { return peakGraphTrace(); });
    // The trace stands symmetric about the peak: point k is frame peak - (n - 1) / 2 + k.
    const int64_t first = peak - int64_t(raw.size() - 1) / 2;
    QStringList differ;
    for (size_t k = 0; k < raw.size(); ++k) {
        const int64_t frame = first + int64_t(k);
        if (frame < 0 || frame >= kFrames || std::fabs(raw[k] - course(frame, 1)) > 1e-4 * std::fabs(course(frame, 1)))
            differ << QStringLiteral("frame %1: %2 shown, numpy wrote %3")
                          .arg(frame)
                          .arg(raw[k])
                          .arg(frame >= 0 && frame < kFrames ? course(frame, 1) : 0.0);
    }
    check(differ.isEmpty(), QStringLiteral("the %1 raw points are the second pixel's course: ").arg(raw.size()) +
                                differ.join(QStringLiteral("; ")));
    quit();
}

} // namespace qvj_journeysSparseCoefficientRawData
