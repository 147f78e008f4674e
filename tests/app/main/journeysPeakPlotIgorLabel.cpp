// The peak plot of an A/D data file offers "Export to Igor" in its context menu: a file of four
// sweeps 100 s apart measuring a level, its peak plot opened and replotted as the peak panel
// offers, the export dialog taken as it comes with only the first measure's peak label typed (no
// Return), OK; the Igor Text file labels the measure's axis with the typed text.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QFile>
#include <QStringList>

using namespace journey;

namespace {

// Four packets of 100 samples recorded 100 s apart. The first has every measure off; the others
// measure 1 as a level of channel 1 (40 counts). Prints each sweep's recording time in seconds
// as stored.
constexpr const char* kLevelSweeps = R"PY(
import sys, struct
import numpy as np
n = 100
first = 1700000000 + 2082844800
with open(sys.argv[1], 'wb') as f:
    for k in range(4):
        h = bytearray(header(n, b'peak00000%d' % (k + 1), 0.1e-3))
        struct.pack_into('<I', h, 12, first + 100 * k)
        struct.pack_into('<hhi', h, 268, 192, 4, 0)
        for u in range(4):
            at = 268 + 8 + 36 * u
            if u == 0 and k > 0:
                # channel 0, on, mode 2 (a level), its level 40 counts
                struct.pack_into('<hhh', h, at, 0, 0, 2)
                struct.pack_into('<h', h, at + 34, 40)
            else:
                # off, but valid: channel 0, a level
                struct.pack_into('<hhh', h, at, 0, 1, 2)
        x = np.zeros(n, '<i2')
        f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
        print(first + 100 * k)
)PY";

} // namespace

JOURNEY(peak_plot_export_to_igor_takes_the_typed_label)
{
    const QString file = folder() + QStringLiteral("/levels.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kLevelSweeps), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("levels"));
    bringToFront(QStringLiteral("levels"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    click(QStringLiteral("levels"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    const auto plotSwitch = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakPlotSwitch); };
    clickAt(plotSwitch, onMain([plotSwitch] { return plotSwitch()->rect().center(); }));
    const QString plot = QStringLiteral("levels peak plot");
    waitWindow(plot);
    waitFor(QStringLiteral("the replot button"), [] { return !AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); });
    const auto replot = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakReplot); };
    clickAt(replot, onMain([replot] { return replot()->rect().center(); }));
    waitWindow(QStringLiteral("replot"));
    click(QStringLiteral("replot"), 1);
    waitWindowGone(QStringLiteral("replot"));

    step(QStringLiteral("Export to Igor from the peak plot's context menu"));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint graphAt = onMain([graph] { return QPoint(graph()->width() / 2, graph()->height() / 2); });
    chooseContextMenuItem(graph, graphAt, QStringLiteral("Export to Igor"));
    const QString dialog = QStringLiteral("Export peak plot to Igor");
    waitWindow(dialog);
    const QString label = QStringLiteral("level (pA)");
    type(dialog, 43, label);
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    waitWindowGone(dialog);
    QFile f(itx);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the Igor Text file opens"));
    const QString text = QString::fromUtf8(f.readAll());
    step(QStringLiteral("the Igor Text file: %1 bytes").arg(text.size()));
    check(text.contains(QStringLiteral("Label l1 \"%1\"").arg(label)),
          QStringLiteral("the first measure's axis is labelled \"%1\"").arg(label));
    check(!text.contains(QStringLiteral("\"peak1\"")), QStringLiteral("the old label is gone"));
    quit();
}
