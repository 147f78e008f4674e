// The correlation window of a stored-pixel (sparse) image's pixel plot as a user reaches it.
// numpy writes two sparse images with spikes planted at known frames. The first has the
// correlation switched off in its file: File › Open still brings the plot's correlation window,
// its mode tabs on "off", the road to the spike-timing tab, whose "spike counts" detect each
// pixel's spikes (numpy's frames); the correlation window's close box then closes the image
// window with its plots. The second has the correlation on: in the spike-timing tab a pixel's
// curve chosen in the browser of the curves shows that pixel's detector in the event
// information, its events at numpy's frames, and each pixel's curve reads in its "spike#" column
// the events found at numpy's spikes (it used to read 0).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "app/model/imageDocuments.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTreeView>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysSparsePlotCorrelationWindow {

namespace {

// The packet writer's images with each pixel's spikes; the first with the correlation switch of
// its parameter record (0x20 of the word 104 bytes into it, after the 156-byte header) cleared.
constexpr const char* kTwoSparseImages = R"PY(
import pathlib, struct, sys, numpy
off, on = sys.argv[1], sys.argv[2]
data = spiking_courses(3, 300, 7, {0: [40, 150], 1: [60, 170, 250], 2: [100]})
write_sparse_packet(off, data, numpy.arange(300), b'nocor1', b'no correlation')
packet = bytearray(pathlib.Path(off).read_bytes())
struct.pack_into('<I', packet, 156 + 104, 0)
pathlib.Path(off).write_bytes(bytes(packet))
data = spiking_courses(4, 400, 9, {0: [50, 210], 1: [80, 190, 300], 2: [120], 3: [260, 340]})
write_sparse_packet(on, data, numpy.arange(400), b'withc1', b'correlation on')
)PY";

// The spikes numpy planted, per pixel, in each image.
const std::vector<std::vector<int>> kOffSpikes = {{40, 150}, {60, 170, 250}, {100}};
const std::vector<std::vector<int>> kOnSpikes = {{50, 210}, {80, 190, 300}, {120}, {260, 340}};

SeqImageOnDisk* offImage() { return journeySpikeTab::lastSparseImage(300, 3); }
SeqImageOnDisk* onImage() { return journeySpikeTab::lastSparseImage(400, 4); }

// Whether `times` (seconds, frames 1 ms apart) hold some spikes and each stands at one of the
// planted ones (the detection as offered need not find them all).
bool timesAreAmongTheSpikes(const std::vector<double>& times, const std::vector<int>& spikes)
{
    if (times.empty() || times.size() > spikes.size())
        return false;
    for (double t : times) {
        bool at = false;
        for (int s : spikes)
            at = at || std::abs(t - 0.001 * s) <= 0.0011;
        if (!at)
            return false;
    }
    return true;
}

// The spike times of row `row`'s channel-0 unit of the plot's pixel-pair spike timing.
std::vector<double> unitTimes(SparseImagePlot* p, int row)
{
    std::vector<double> out;
    if (!p)
        return out;
    for (const SeqSpikePairEntry& e : p->spikePairs.pairs)
        if (e.rowB < 0 && e.rowA == row && e.channel == 0 && e.unit)
            for (int64_t j = 0; j < e.unit->timesA.count(); ++j)
                out.push_back(e.unit->timesA.data()[j]);
    return out;
}

} // namespace

JOURNEY(sparse_plot_correlation_window_off_spike_timing_close_box_and_event_information)
{
    const QString off = folder() + QStringLiteral("/nocorrelation.dts");
    const QString on = folder() + QStringLiteral("/correlation.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kTwoSparseImages), {off, on});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image whose correlation is off"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({off});
    waitFor(QStringLiteral("the sparse image of three pixels and 300 frames"), [] { return offImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return offImage() && (offImage()->stored.sparseParam & 0x20) == 0; }),
          QStringLiteral("the file has the correlation off"));
    waitFor(QStringLiteral("the pixel plot"), [] { return journeySpikeTab::sparsePlotOf(offImage()) != nullptr; });

    step(QStringLiteral("its correlation window, the mode tabs on off"));
    const QString offCorr = QStringLiteral("nocor1 correlation");
    waitWindow(offCorr);
    const int tab = onMain([offCorr] {
        auto* tabs = qobject_cast<QTabWidget*>(control(offCorr, 1300));
        return tabs ? tabs->currentIndex() : -1;
    });
    check(tab == 0, QStringLiteral("the mode tabs show off (tab %1)").arg(tab));
    check(onMain([] {
              SparseImagePlot* p = journeySpikeTab::sparsePlotOf(offImage());
              return p && !p->correlation().isComplete() && !p->correlation().isCorrelationOn();
          }),
          QStringLiteral("nothing is correlated"));

    step(QStringLiteral("the spike-timing tab and its spike counts, detected as offered"));
    journeySpikeTab::chooseSpikeTimingTab(offCorr);
    journeySpikeTab::detectRowSpikesAsOffered(offCorr);
    waitFor(QStringLiteral("the rows' spike-timing units"), [] {
        SparseImagePlot* p = journeySpikeTab::sparsePlotOf(offImage());
        return p && !p->spikePairs.pairs.empty();
    });
    for (int row = 0; row < 3; ++row) {
        const std::vector<double> times = onMain([row] { return unitTimes(journeySpikeTab::sparsePlotOf(offImage()), row); });
        QStringList shown;
        for (double t : times)
            shown << QString::number(t, 'g', 10);
        const int64_t events = onMain([row] {
            SparseImagePlot* p = journeySpikeTab::sparsePlotOf(offImage());
            return p ? p->eventCount(0, row) : -1;
        });
        check(int64_t(times.size()) == events && timesAreAmongTheSpikes(times, kOffSpikes[size_t(row)]),
              QStringLiteral("row %1's unit holds its %2 events, each at a spike of numpy's: %3")
                  .arg(row + 1).arg(events).arg(shown.join(QLatin1Char(','))));
    }

    step(QStringLiteral("the correlation window's close box closes the image window"));
    post([offCorr] {
        if (QWidget* w = window(offCorr))
            w->close();
    });
    waitFor(QStringLiteral("the image and its window gone"), [] { return offImage() == nullptr; });
    waitWindowGone(offCorr);
    check(onMain([] { return windows(QStringLiteral("re:nocor")).isEmpty(); }),
          QStringLiteral("no window of the image is left: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));

    step(QStringLiteral("File › Open the sparse image whose correlation is on"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({on});
    waitFor(QStringLiteral("the sparse image of four pixels and 400 frames"), [] { return onImage() != nullptr; });
    const QString onCorr = QStringLiteral("withc1 correlation");
    waitWindow(onCorr);
    journeySpikeTab::chooseSpikeTimingTab(onCorr);
    journeySpikeTab::detectRowSpikesAsOffered(onCorr);
    waitFor(QStringLiteral("the rows' detections"), [] {
        SparseImagePlot* p = journeySpikeTab::sparsePlotOf(onImage());
        return p && p->spikeDetectors[0].size() == 4;
    });

    step(QStringLiteral("the second pixel's curve chosen in the browser: the event information shows its detector"));
    journeySpikeTab::chooseSecondFitsRow(QStringLiteral("withc1 correlation fits"));
    waitFor(QStringLiteral("the event information shows the second pixel's detector"), [] {
        SparseImagePlot* p = journeySpikeTab::sparsePlotOf(onImage());
        return p && p->spikeDetectors[0].size() == 4 &&
               EventDetectInfoDialog::shownDetector() == p->spikeDetectors[0][1].get();
    });
    const std::vector<double> peaks = onMain([] {
        std::vector<double> out;
        EventDetect* d = EventDetectInfoDialog::shownDetector();
        if (!d)
            return out;
        const listT<EventDetectUnit>& events = d->sets[0].events;
        for (int64_t k = 0; k < events.count(); ++k) {
            const EventDetectUnit& e = events.data()[k];
            out.push_back(0.001 * double(e.userPeakPos >= 0 ? e.userPeakPos : e.peakPos));
        }
        return out;
    });
    QStringList shown;
    for (double t : peaks)
        shown << QString::number(t, 'g', 10);
    check(timesAreAmongTheSpikes(peaks, kOnSpikes[1]),
          QStringLiteral("its events stand at numpy's spikes of that pixel: ") + shown.join(QLatin1Char(',')));

    step(QStringLiteral("the browser's spike# of each pixel's curve: its events at numpy's spikes"));
    struct Counted {
        QString header, shown;
        std::vector<double> events;
    };
    const auto countedRows = [] {
        std::vector<Counted> rows;
        QWidget* viewport = journeySpikeTab::fitsBrowserViewport(QStringLiteral("withc1 correlation fits"));
        auto* v = viewport ? qobject_cast<QTreeView*>(viewport->parentWidget()) : nullptr;
        SparseImagePlot* p = journeySpikeTab::sparsePlotOf(onImage());
        if (!v || !p || p->spikeDetectors[0].size() != 4 || v->model()->rowCount() != 4)
            return rows;
        for (int r = 0; r < 4; ++r) {
            Counted c;
            for (int col = 0; col < v->model()->columnCount(); ++col)
                if (v->model()->headerData(col, Qt::Horizontal).toString() == QStringLiteral("spike#")) {
                    c.header = QStringLiteral("spike#");
                    c.shown = v->model()->index(r, col).data().toString();
                }
            const listT<EventDetectUnit>& events = p->spikeDetectors[0][size_t(r)]->sets[0].events;
            for (int64_t k = 0; k < events.count(); ++k) {
                const EventDetectUnit& e = events.data()[k];
                c.events.push_back(0.001 * double(e.userPeakPos >= 0 ? e.userPeakPos : e.peakPos));
            }
            rows.push_back(c);
        }
        return rows;
    };
    waitFor(QStringLiteral("the browser lists the four pixels' curves"), [&countedRows] { return onMain(countedRows).size() == 4; });
    const std::vector<Counted> counted = onMain(countedRows);
    for (size_t r = 0; r < counted.size(); ++r)
        check(counted[r].header == QStringLiteral("spike#") && counted[r].shown == QString::number(counted[r].events.size()) &&
                  timesAreAmongTheSpikes(counted[r].events, kOnSpikes[r]),
              QStringLiteral("pixel %1's curve reads spike# %2 for its %3 events at numpy's spikes")
                  .arg(r + 1)
                  .arg(counted[r].shown)
                  .arg(counted[r].events.size()));
    quit();
}

} // namespace qvj_journeysSparsePlotCorrelationWindow
