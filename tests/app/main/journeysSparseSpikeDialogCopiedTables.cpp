// The event tables copied from a sparse-pixel plot's event detection dialogs, as a user reaches
// them: numpy writes a stored-pixel (sparse) image of four spiking pixels (1 ms a frame); File ›
// Open shows its pixel plot and correlation window; the spike-timing tab's "spike counts" opens the
// plot's event detection dialog, where Detect then Ctrl+C puts the tables on the clipboard headed
// by the plot's name (the plot window's title) and the set; OK detects every row. A row chosen in
// the browser of the curves shows its detector in Event Info, whose Action › "Event detection
// settings..." opens that row's dialog: Ctrl+C there heads the row's table by the plot's name and
// the row, each of its events peaking at a frame numpy planted a spike of that pixel at.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetectInfo.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysSparseSpikeDialogCopiedTables {

namespace {

constexpr int kCopiedPixels = 4;
constexpr int kCopiedFrames = 400;

// Every frame stamped with its number (ms); prints, per pixel, its planted peak times in seconds.
constexpr const char* kCopiedSparseWriter = R"PY(
import sys, numpy
out = sys.argv[1]
spikes = {0: [40, 150, 260], 1: [42, 152, 330], 2: [90, 200], 3: [120, 240, 360]}
data = spiking_courses(4, 400, 11, spikes)
write_sparse_packet(out, data.astype(numpy.float32), numpy.arange(400), b'copy01', b'copied tables')
for k in range(4):
    print(' '.join(repr(s / 1000.0) for s in spikes[k]))
)PY";

SeqImageOnDisk* copiedSparseImage() { return journeySpikeTab::lastSparseImage(kCopiedFrames, kCopiedPixels); }

SparseImagePlot* copiedSparsePlot() { return journeySpikeTab::sparsePlotOf(copiedSparseImage()); }

const QString kCopiedDialog = QStringLiteral("re:^Event Detect \\(.* sparse plot\\)$");

// Ctrl+C in the dialog titled `dialog`, and the clipboard's text once it changed.
QString copiedTablesOf(const QString& dialog)
{
    onMain([] { QGuiApplication::clipboard()->setText(QStringLiteral("before")); });
    key(dialog, Qt::Key_C, Qt::ControlModifier);
    waitFor(QStringLiteral("the event tables on the clipboard"),
            [] { return onMain([] { return QGuiApplication::clipboard()->text(); }) != QStringLiteral("before"); });
    return onMain([] { return QGuiApplication::clipboard()->text(); });
}

} // namespace

JOURNEY(sparse_spike_dialog_copies_tables_headed_by_name_and_set)
{
    const QString image = folder() + QStringLiteral("/copied.dts");
    const QStringList planted = python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) +
                                           QString::fromUtf8(kCopiedSparseWriter),
                                       {image})
                                    .trimmed()
                                    .split(QLatin1Char('\n'));
    check(planted.size() == kCopiedPixels, QStringLiteral("numpy's planted peak times per pixel: ") + planted.join(QStringLiteral(" | ")));

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image numpy wrote"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of four pixels and 400 frames"), [] { return copiedSparseImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the pixel plot"), [] { return copiedSparsePlot() != nullptr; });

    step(QStringLiteral("the spike-timing tab's spike counts open the plot's event detection dialog"));
    const QString corr = QStringLiteral("re:.* correlation$");
    waitWindow(corr);
    journeySpikeTab::chooseSpikeTimingTab(corr);
    const auto countsBox = [corr]() -> QWidget* { return button(corr, QStringLiteral("spike counts")); };
    const QPoint boxAt = onMain([&countsBox] {
        QWidget* w = countsBox();
        return w ? QPoint(6, w->height() / 2) : QPoint(-1, -1);
    });
    check(boxAt.x() >= 0, QStringLiteral("the spike-timing page has its spike counts box"));
    clickAt(countsBox, boxAt);
    waitWindow(kCopiedDialog);

    // The plot window's title as shown: the name the copied tables go under.
    QStringList plotTitles;
    for (const QString& t : onMain([] { return windowTitles(); }))
        if (t.endsWith(QStringLiteral(" plot")))
            plotTitles << t;
    check(plotTitles.size() == 1, QStringLiteral("one plot window: ") + plotTitles.join(QStringLiteral(" | ")));
    const QString plotName = plotTitles.value(0);

    step(QStringLiteral("Detect, then Ctrl+C copies the plot dialog's tables"));
    click(kCopiedDialog, QStringLiteral("Detect"));
    waitFor(QStringLiteral("OK enabled after Detect"), [] {
        QWidget* ok = button(kCopiedDialog, QStringLiteral("OK"));
        return ok && ok->isEnabled();
    });
    const QString plotTables = copiedTablesOf(kCopiedDialog);
    const QString plotHeading = plotName + QStringLiteral(" event detect set[1] ");
    check(plotTables.startsWith(plotHeading + QStringLiteral("peak time [")),
          QStringLiteral("the tables start with \"%1\" and the titles: %2").arg(plotHeading, plotTables.left(200)));
    check(plotTables.count(QStringLiteral(" event detect set[")) == 1, QStringLiteral("only the set with events: ") + plotTables);
    click(kCopiedDialog, QStringLiteral("OK"));
    waitWindowGone(kCopiedDialog);
    waitFor(QStringLiteral("every row's spike detector"),
            [] { return onMain([] { return copiedSparsePlot() && copiedSparsePlot()->hasSpikeDetections(); }); });

    step(QStringLiteral("a row chosen in the browser of the curves shows its detector in Event Info"));
    journeySpikeTab::chooseSecondFitsRow(QStringLiteral("copy01 correlation fits"));
    waitWindow(QStringLiteral("Event Info"));
    int row = -1;
    waitFor(QStringLiteral("Event Info shows a row's detector"), [&row] {
        row = onMain([] {
            SparseImagePlot* p = copiedSparsePlot();
            EventDetect* shown = EventDetectInfoDialog::shownDetector();
            for (size_t r = 0; p && shown && r < p->spikeDetectors[0].size(); ++r)
                if (p->spikeDetectors[0][r].get() == shown)
                    return int(r);
            return -1;
        });
        return row >= 0;
    });

    step(QStringLiteral("Action › Event detection settings..., then Ctrl+C copies the row's tables"));
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Event detection settings..."));
    const QString rowName = QStringLiteral("%1-%2").arg(plotName).arg(row + 1);
    const QString rowDialog = QStringLiteral("Event Detect (%1)").arg(rowName);
    waitWindow(rowDialog);
    const QString rowTables = copiedTablesOf(rowDialog);
    const QString rowHeading = rowName + QStringLiteral(" event detect set[1] ");
    check(rowTables.startsWith(rowHeading + QStringLiteral("peak time [")),
          QStringLiteral("the row's tables start with \"%1\" and the titles: %2").arg(rowHeading, rowTables.left(200)));
    check(rowTables.count(QStringLiteral(" event detect set[")) == 1, QStringLiteral("only the row's set with events: ") + rowTables);
    // The titles line, a line per event, the line feed closing the set; each event peaks at a
    // frame numpy planted a spike of the row at.
    const QStringList spikes = planted.value(row).split(QLatin1Char(' '));
    const QStringList lines = rowTables.split(QLatin1Char('\n'));
    const qsizetype events = lines.size() - 3;
    check(events >= 1 && lines.value(lines.size() - 1).isEmpty() && lines.value(lines.size() - 2).isEmpty(),
          QStringLiteral("the row's events, then the line feed closing the set: ") + rowTables);
    for (qsizetype e = 1; e <= events; ++e) {
        const double peak = lines[e].section(QLatin1Char('\t'), 0, 0).toDouble();
        bool atSpike = false;
        for (const QString& t : spikes)
            atSpike = atSpike || std::fabs(peak - t.toDouble()) < 1e-6;
        check(atSpike, QStringLiteral("event %1 peaks at one of numpy's spikes of pixel %2 (%3 s): %4")
                           .arg(e)
                           .arg(row + 1)
                           .arg(planted.value(row), lines[e]));
    }
    click(rowDialog, QStringLiteral("Cancel"));
    waitWindowGone(rowDialog);
    quit();
}

} // namespace qvj_journeysSparseSpikeDialogCopiedTables
