// The detected spikes of one pixel row of a sparse image's correlation window, exported as text
// from the Event Info window as a user does it: numpy writes a sparse image of four spiking
// pixels; File › Open; the correlation window's spike-timing tab and its "spike counts" run the
// row detection as offered; choosing a row in the browser of the curves shows that row's
// detector in Event Info, whose Action › "Export to text files..." writes one file per
// detection set: the first holds the row's spikes (each one numpy planted in that pixel), the
// three sets without events their column titles alone, as numpy reads them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetectInfo.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <vector>

using namespace journey;

namespace qvj_journeysSpikeRowEventText {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikeRowEventText {

constexpr int kPixels = 4;
constexpr int kFrames = 400;

constexpr const char* kWriter = R"PY(
import sys, numpy
data = spiking_courses(4, 400, 11, {0: [40, 150, 260], 1: [42, 152, 330], 2: [90, 200], 3: [120, 240, 360]})
write_sparse_packet(sys.argv[1], data.astype(numpy.float32), numpy.arange(400), b'rows01', b'sparse spikes\0')
)PY";

// For each file: the number of rows numpy reads, its column names, and the peak frames.
constexpr const char* kReader = R"PY(
import sys, warnings, numpy
warnings.simplefilter('ignore')
for p in sys.argv[1:]:
    a = numpy.atleast_1d(numpy.genfromtxt(p, delimiter='\t', names=True))
    rows = [] if a.size == 1 and numpy.isnan(a['peak_frame']).all() else [int(v) for v in a['peak_frame']]
    print(len(rows), ','.join(a.dtype.names), ','.join(str(v) for v in rows) or '-')
)PY";

SparseImagePlot* rowsPlot()
{
    return journeySpikeTab::sparsePlotOf(journeySpikeTab::lastSparseImage(kFrames, kPixels));
}

} // namespace spikeRowEventText

using namespace spikeRowEventText;

JOURNEY(spike_row_events_exported_as_one_text_file_per_set)
{
    const QString image = folder() + QStringLiteral("/rows.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kWriter), {image});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image numpy wrote"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of four pixels"), [] { return rowsPlot() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the spike-timing tab's spike counts, detected as offered"));
    const QString corr = QStringLiteral("re:.* correlation$");
    waitWindow(corr);
    journeySpikeTab::chooseSpikeTimingTab(corr);
    journeySpikeTab::detectRowSpikesAsOffered(corr);
    waitFor(QStringLiteral("every row's spike detector"), [] { return rowsPlot() && rowsPlot()->hasSpikeDetections(); });

    step(QStringLiteral("a row chosen in the browser of the curves shows its detector in Event Info"));
    journeySpikeTab::chooseSecondFitsRow(QStringLiteral("rows01 correlation fits"));
    waitWindow(QStringLiteral("Event Info"));
    int row = -1;
    waitFor(QStringLiteral("Event Info shows a row's detector"), [&row] {
        row = onMain([] {
            SparseImagePlot* p = rowsPlot();
            EventDetect* shown = EventDetectInfoDialog::shownDetector();
            for (size_t r = 0; p && shown && r < p->spikeDetectors[0].size(); ++r)
                if (p->spikeDetectors[0][r].get() == shown)
                    return int(r);
            return -1;
        });
        return row >= 0;
    });
    const std::vector<int64_t> perSet = onMain([] {
        std::vector<int64_t> n;
        if (EventDetect* d = EventDetectInfoDialog::shownDetector())
            for (const EventDetectSet& s : d->sets)
                n.push_back(s.events.count());
        return n;
    });
    check(perSet.size() == 4 && perSet[0] > 0 && perSet[1] == 0 && perSet[2] == 0 && perSet[3] == 0,
          QStringLiteral("the row's spikes are in the first set only"));

    step(QStringLiteral("Action › Export to text files..."));
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Export to text files..."));
    const QString base = folder() + QStringLiteral("/row");
    answerSavePanel(base);
    QStringList files;
    for (int k = 1; k <= 4; ++k)
        files << base + QStringLiteral(".%1.txt").arg(k);
    waitFileWritten(files.last());
    step(QStringLiteral("written: ") + QDir(folder()).entryList({QStringLiteral("row.*")}, QDir::Files).join(QStringLiteral(", ")));

    step(QStringLiteral("numpy reads the four files"));
    const QStringList lines = python(QString::fromLatin1(kReader), files).trimmed().split(QLatin1Char('\n'));
    check(lines.size() == 4, QStringLiteral("numpy reads four files: ") + lines.join(QStringLiteral(" | ")));
    const QStringList first = lines.value(0).split(QLatin1Char(' '));
    check(first.size() == 3 && first[0].toLongLong() == perSet[0] && first[1].contains(QStringLiteral("peak_frame")),
          QStringLiteral("the first set's file holds its %1 spikes: ").arg(perSet[0]) + lines.value(0));
    static const std::vector<int> spikesOf[kPixels] = {{40, 150, 260}, {42, 152, 330}, {90, 200}, {120, 240, 360}};
    for (const QString& f : first.value(2).split(QLatin1Char(','))) {
        bool atSpike = false;
        for (int s : spikesOf[row])
            atSpike = atSpike || std::abs(f.toInt() - s) <= 1;
        check(atSpike, QStringLiteral("row %1's spike at frame %2 is one numpy planted").arg(row + 1).arg(f));
    }
    for (int k = 1; k < 4; ++k)
        check(lines.value(k) == QStringLiteral("0 %1 -").arg(first.value(1)),
              QStringLiteral("set %1's file holds the same titles and no row: ").arg(k + 1) + lines.value(k));
    check(QDir(folder()).entryList({QStringLiteral("row.*")}, QDir::Files).size() == 4,
          QStringLiteral("one file per set, nothing else"));
    quit();
}

} // namespace qvj_journeysSpikeRowEventText
