// Spike timing of a movie whose file holds no frame times, as a user reaches it: numpy writes a
// stored-pixel (sparse) image of two pixels whose frames are all stamped 0 (its writer had no
// frame times) with one spike planted in each pixel at a known frame; File › Open shows its pixel
// plot, which counts frames, and its correlation window; the spike-timing tab's "spike counts"
// runs the row detection through the event detection dialog as offered, and the spike-timing
// window shows the units in frames. Each pair's correlogram is numpy's histogram of the planted
// spikes' frame difference in the panel's first bins (5 frames over -100 to 100 frames).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "app/model/imageDocuments.h"
#include "events/view/SpikeTimingDialog.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "sequence/plots/view/SpikeTimingBrowserSparse.h"
#include "ui/windowList.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysSpikeTimingOfFramesWithoutTimes {

namespace {

constexpr int kUntimedPixels = 5;
constexpr int kUntimedFrames = 400;

// The packet (journeySpikeTab::sparsePacketWriterPython) with every stamp 0. Pixel k spikes
// once, at a frame of its own whose remainder by 5 is k: no difference of two falls on a bin
// edge. Prints, per pair of pixels i < j, the pair's label and numpy's histogram of its
// difference (pixel j less pixel i) of the frame numbers.
constexpr const char* kUntimedSparseWriter = R"PY(
import sys, numpy
out = sys.argv[1]
S, F = 5, 400
spikes = {0: [150], 1: [171], 2: [197], 3: [213], 4: [244]}
data = spiking_courses(S, F, 5, spikes)
write_sparse_packet(out, data, numpy.zeros(F), b'untim1', b'frames untimed')
for i in range(S):
    for j in range(i + 1, S):
        d = numpy.array(spikes[j]) + 1 - (numpy.array(spikes[i]) + 1)
        h = numpy.histogram(d, bins=40, range=(-100, 100))[0]
        print('%d-%d ' % (i + 1, j + 1) + ' '.join(str(int(v)) for v in h))
)PY";

// The last opened image when it is the sparse image written above, or null.
SeqImageOnDisk* untimedSparseImage() { return journeySpikeTab::lastSparseImage(kUntimedFrames, kUntimedPixels); }

SparseImagePlot* untimedSparsePlot() { return journeySpikeTab::sparsePlotOf(untimedSparseImage()); }

SpikeTimingSparseWindow* untimedSpikeWindow()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<SpikeTimingSparseWindow*>(all.data()[i]); w && w->isOpen())
            return w;
    return nullptr;
}

// The pairs' correlograms as the window computed them for its cells, "<label> <bins>" each; a
// pair not computed yet is left out.
QStringList untimedPairCorrelograms()
{
    QStringList out;
    SpikeTimingSparseWindow* w = untimedSpikeWindow();
    if (!w)
        return out;
    for (auto* s = w->browser.sums.head; s; s = s->next) {
        const SpikeTimingUnit::CorrelogramT& c = s->item.correlogram;
        const QString label = QString::fromUtf8(s->item.label.text());
        if (!label.contains(QLatin1Char('-')) || c.counts.count() == 0)
            continue;
        QStringList bins;
        for (int64_t k = 0; k < c.counts.count(); ++k)
            bins << QString::number(c.counts.data()[k]);
        out << label + QLatin1Char(' ') + bins.join(QLatin1Char(' '));
    }
    out.sort();
    return out;
}

} // namespace

JOURNEY(spiketiming_of_frames_without_times_counts_frames)
{
    const QString image = folder() + QStringLiteral("/untimed.dts");
    QStringList expected = python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) +
                                      QString::fromUtf8(kUntimedSparseWriter),
                                  {image})
                               .trimmed()
                               .split(QLatin1Char('\n'));
    expected.sort();
    check(expected.size() == 10 && expected.front().split(QLatin1Char(' ')).size() == 41,
          QStringLiteral("numpy's histograms of 10 pairs in 40 bins: ") + expected.join(QStringLiteral(" | ")));

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image whose frames are all stamped 0"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of five pixels and 400 frames"), [] { return untimedSparseImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] {
              SeqImageOnDisk* im = untimedSparseImage();
              return im && !im->hasFrameTimes();
          }),
          QStringLiteral("the file gives no frame times"));
    waitFor(QStringLiteral("the pixel plot"), [] { return untimedSparsePlot() != nullptr; });
    check(onMain([] { return untimedSparsePlot() && untimedSparsePlot()->countsFrames(); }),
          QStringLiteral("the pixel plot counts frames"));

    step(QStringLiteral("the correlation window, its spike-timing tab and its spike counts"));
    const QString corr = QStringLiteral("re:.* correlation$");
    waitWindow(corr);
    journeySpikeTab::chooseSpikeTimingTab(corr);
    journeySpikeTab::detectRowSpikesAsOffered(corr);

    step(QStringLiteral("the spike-timing window: its units count frames and say so"));
    waitWindow(QStringLiteral("re:.*\\.spike$"));
    waitFor(QStringLiteral("the spike-timing window of the plot's units"), [] { return untimedSpikeWindow() != nullptr; });
    const QStringList captions = onMain([] {
        QStringList out;
        SpikeTimingSparseWindow* w = untimedSpikeWindow();
        if (!w || !w->controlRoot())
            return out;
        for (int tag : {1602, 1603, 1607})
            if (auto* label = w->controlRoot()->findChild<QLabel*>(QStringLiteral("caption%1").arg(tag)))
                out << label->text();
        if (QTreeView* v = w->browser.outlineView())
            for (int i = 0; i < v->model()->columnCount(); ++i)
                out << v->model()->headerData(i, Qt::Horizontal).toString();
        return out;
    });
    for (const QString& caption : {QStringLiteral("bin (frame)"), QStringLiteral("range ±(frame)"),
                                   QStringLiteral("min ISI (frame)"), QStringLiteral("intervals (frame)")})
        check(captions.contains(caption), QStringLiteral("the window says \"%1\": %2").arg(caption, captions.join(QStringLiteral(" | "))));
    // Each row's spikes are the planted frames, numbered as the plot numbers them (from 1).
    const QStringList rows = onMain([] {
        QStringList out;
        SparseImagePlot* p = untimedSparsePlot();
        if (!p)
            return out;
        for (const SeqSpikePairEntry& e : p->spikePairs.pairs) {
            if (e.rowB >= 0 || !e.unit)
                continue;
            QStringList frames;
            for (int64_t j = 0; j < e.unit->timesA.count(); ++j)
                frames << QString::number(e.unit->timesA.data()[j] * 1000.0, 'f', 3);
            out << QStringLiteral("%1:%2:%3").arg(e.rowA).arg(int(e.unit->countsFrames)).arg(frames.join(QLatin1Char(',')));
        }
        return out;
    });
    check(rows == QStringList({QStringLiteral("0:1:151.000"), QStringLiteral("1:1:172.000"), QStringLiteral("2:1:198.000"),
                               QStringLiteral("3:1:214.000"), QStringLiteral("4:1:245.000")}),
          QStringLiteral("each row's spikes are its planted frames, counted: ") + rows.join(QStringLiteral(" | ")));

    step(QStringLiteral("each pair's correlogram against numpy's histogram of its frame difference"));
    waitFor(QStringLiteral("every pair's correlogram is computed"), [] { return untimedPairCorrelograms().size() == 10; }, 60000);
    const QStringList shown = onMain([] { return untimedPairCorrelograms(); });
    check(shown == expected, QStringLiteral("the correlograms in 5-frame bins over -100 to 100 frames are numpy's: %1 against %2")
                                 .arg(shown.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | "))));
    quit();
}

} // namespace qvj_journeysSpikeTimingOfFramesWithoutTimes
