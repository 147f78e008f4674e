// "spike data pair to R" as a user reaches it: a ".spike" file of a pair of trains, train B
// firing 2 ms after train A, opened from the open panel; the pair's row clicked, then the item
// chosen in the outline's contextual menu. The hand-over went to R as
// invisible(raw.a = readBin(...)), which R refuses, without a word: R now holds raw.a and raw.b,
// the two trains numpy wrote into the file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"
#include "plot/AppControl.h"

#include <QDir>
#include <QTreeView>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysSpikeTimingPairToR {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikePairToRJourney {

QTreeView* pairOutline()
{
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    return d ? d->browser.outlineView() : nullptr;
}

// The middle of the first row's label cell, in the outline's viewport.
QPoint firstRowPoint()
{
    QTreeView* v = pairOutline();
    if (!v || !v->model() || v->model()->rowCount() == 0)
        return QPoint(-1, -1);
    return v->visualRect(v->model()->index(0, 0)).center();
}

} // namespace spikePairToRJourney

namespace PR = spikePairToRJourney;

JOURNEY(spiketiming_pair_sent_to_r)
{
    // The data file handed to R, and R's own temporary files, stay in the journey's folder.
    const QString tmp = folder() + QStringLiteral("/tmp");
    check(QDir().mkpath(tmp), QStringLiteral("the journey's temporary folder"));
    setenv("TMPDIR", tmp.toLocal8Bit().constData(), 1);
    check(rIsAvailable(), QStringLiteral("R (r-base-core) is installed"));

    const QString path = QDir(folder()).filePath(QStringLiteral("pair.spike"));
    const QString trains = QDir(folder()).filePath(QStringLiteral("trains.bin"));
    step(QStringLiteral("train B 2 ms after train A, written to a .spike file by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(41)\n"
                          "duration = 20.0\n"
                          "a = numpy.sort(rng.uniform(0, duration, 120))\n"
                          "b = numpy.sort(a + 0.002 + rng.normal(0, 0.0003, a.size))\n"
                          "%1"
                          "write_spike_pair(sys.argv[1], a, b, duration)\n"
                          "numpy.concatenate([a, b]).astype('<f8').tofile(sys.argv[2])\n")
               .arg(journeySteps::spikePairWriterPython()),
           {path, trains});
    journeySteps::startAndOpenInFront(path);
    waitFor(QStringLiteral("the pair's row"), [] { return onMain([] { return PR::firstRowPoint().x() >= 0; }); });
    const QPoint row = onMain([] { return PR::firstRowPoint(); });
    const auto viewport = [] { QTreeView* v = PR::pairOutline(); return v ? v->viewport() : nullptr; };
    clickAt(viewport, row);
    waitFor(QStringLiteral("the pair's row selected"), [] {
        return onMain([] {
            SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
            return d && d->browser.selectedItemIDs(0, false).count() == 1;
        });
    });
    chooseContextMenuItem(viewport, row, QStringLiteral("spike data pair to R"));

    // What R received, written out by R itself once the export has returned.
    const QString got = folder() + QStringLiteral("/r_pair.bin");
    waitFor(QStringLiteral("R holding raw.a and raw.b"), [got] {
        if (!programIdle())
            return false;
        Rscript r;
        return sendRStatement(r, QStringLiteral("writeBin(as.double(c(raw.a, raw.b)), \\\"%1\\\")").arg(got)) == 0;
    });
    const QString verdict = python(QStringLiteral("import sys, numpy as np\n"
                                                  "want = np.fromfile(sys.argv[1], '<f8')\n"
                                                  "got = np.fromfile(sys.argv[2], '<f8')\n"
                                                  "print(got.size, want.size, np.array_equal(got, want))\n"),
                                   {trains, got})
                                .trimmed();
    step(QStringLiteral("R's raw.a and raw.b against the file's trains: ") + verdict);
    check(verdict == QStringLiteral("240 240 True"), QStringLiteral("R holds the pair's two trains as written: ") + verdict);
    quit();
}

} // namespace qvj_journeysSpikeTimingPairToR
