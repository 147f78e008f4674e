// A frame ticked out in the side panel's record browser is left out of the image's ROI time
// course: the plots' Igor waves skip it, the time waves too, against numpy's frame means; and a
// plot already open with a digital filter filters the held values anew.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyRecordBrowser.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/DigitalFilter.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/MyDataBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTreeView>
#include <QUrl>

#include <cstring>

using namespace journey;

namespace qvj_journeysRecordBrowserExcludedFrame {

namespace recordBrowserExcludedFrameJourney {

using Browser = BioImageUtilDlg::DataBrowser;
constexpr int kFrames = journeySteps::kTickedFrames;
// The frame whose box is ticked (frame 4 as the browser counts them).
constexpr int kTicked = 3;

// The image's Igor export from its window, as its dialog offers it: the Igor Text file's path.
QString igorTextOfTheImage()
{
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));
    const QString dialog = journeySteps::openIgorExport();
    click(dialog, 1);
    return journeySteps::igorTextWritten();
}

} // namespace recordBrowserExcludedFrameJourney

using namespace recordBrowserExcludedFrameJourney;

JOURNEY(a_frame_ticked_out_in_the_record_browser_is_left_out_of_the_roi_time_course)
{
    journeySteps::startAndOpenTickedFrames(QStringLiteral("np.random.default_rng(7).integers(500, 3500, f.size)"));
    tickFrameOutInTheRecordBrowser(QStringLiteral("ticked.dts"), kTicked, kFrames);

    // The ROI's time course, then the image's Igor export as its dialog offers it.
    journeySteps::drawFirstRoi(QStringLiteral("re:ticked"), QPoint(8, 6), QPoint(28, 20));
    waitFor(QStringLiteral("the raw1 plot's last frame"), [] {
        return onMain([] { return journeySteps::raw1PlotValue(journeySteps::lastImage(), recordBrowserExcludedFrameJourney::kFrames - 1, 0) > 0; });
    });
    const QString itx = igorTextOfTheImage();
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
n, ticked = int(sys.argv[2]), int(sys.argv[3])
v = np.random.default_rng(7).integers(500, 3500, n).astype(np.uint16).astype(float)
kept = [f for f in range(n) if f != ticked]
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
curves = [k for k, w in waves.items() if w.size == len(kept) and np.allclose(w, v[kept], rtol=1e-6)]
assert curves, 'no wave holds the means of the frames kept: %r' % {k: w.size for k, w in waves.items()}
lapses = [k for k in waves if k.endswith('_lapse')]
assert lapses, 'no time wave: %r' % sorted(waves)
for k in lapses:
    assert waves[k].size == len(kept), (k, waves[k].size)
    assert np.allclose(waves[k], np.array(kept) * 0.1, rtol=1e-6, atol=1e-6), (k, waves[k])
full = [k for k, w in waves.items() if w.size == n]
assert not full, 'waves of every frame: %r' % full
print(curves[0], lapses[0])
)py"),
                               {itx, QString::number(recordBrowserExcludedFrameJourney::kFrames), QString::number(kTicked)});
    step(QStringLiteral("the waves: ") + out.trimmed());
    quit();
}

// The raw1 plot open with a moving average of five points (chosen in its filter dialog from its
// context menu) over frames of 1000 but for a bright frame 5, which the filter spreads to its
// neighbours; frame 5 then ticked out in the record browser: the plot, told by the image, filters
// the held values anew, and its Igor wave of the nine frames kept is numpy's held series (1000
// throughout: the average of equal values is that value).
JOURNEY(a_filtered_plot_open_when_a_frame_is_ticked_out_filters_the_held_values)
{
    constexpr int kBright = 4;
    journeySteps::startAndOpenTickedFrames(QStringLiteral("np.where(f == 4, 5000, 1000)"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:ticked"), QPoint(8, 6), QPoint(28, 20));
    waitFor(QStringLiteral("the raw1 plot's last frame"), [] {
        return onMain([] { return journeySteps::raw1PlotValue(journeySteps::lastImage(), recordBrowserExcludedFrameJourney::kFrames - 1, 0) > 0; });
    });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    const QString item = onMain([] { return QStringLiteral("Filter %1...").arg(digitalFilterName(journeySteps::raw1PlotOfLastImage()->filter[0], false)); });
    chooseContextMenuItem(graph, middle, item);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitWindow(dialog);
    journeySteps::choosePopUpItemByKeys(dialog, DigitalFilterController::kTagMode, QStringLiteral("moving average"));
    waitDialogTakesInput(dialog);
    type(dialog, DigitalFilterController::kTagPoints, QStringLiteral("5"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    // The plot has drawn its filtered curve: the bright frame spread over its neighbours.
    waitFor(QStringLiteral("the plot's filtered values of five points"), [] {
        return onMain([] {
            SeqPlotBase* p = journeySteps::raw1PlotOfLastImage();
            return p && p->filter[0].mode == 1 && p->filter[0].k == 5 && p->hasFilteredCache(0);
        });
    });
    const double beside = onMain([] { return double(journeySteps::raw1PlotOfLastImage()->plotValue(0, kBright + 1, 0)); });
    step(QStringLiteral("the filtered value beside the bright frame: %1").arg(beside));
    check(beside > 1000.5, QStringLiteral("the filter spreads the bright frame before it is ticked out"));

    tickFrameOutInTheRecordBrowser(QStringLiteral("ticked.dts"), kBright, kFrames);
    const QString itx = igorTextOfTheImage();
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
n, ticked = int(sys.argv[2]), int(sys.argv[3])
f = np.arange(n)
v = np.where(f == 4, 5000, 1000).astype(float)
held = v.copy()
held[ticked] = held[ticked - 1]
kept = [i for i in range(n) if i != ticked]
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
raw1 = [k for k in waves if k.endswith('_raw1_1')]
assert len(raw1) == 1, sorted(waves)
w = waves[raw1[0]]
assert w.size == len(kept), (raw1[0], w.size)
assert np.allclose(w, held[kept], rtol=1e-6), (raw1[0], w.tolist())
print(raw1[0], w.tolist())
)py"),
                               {itx, QString::number(recordBrowserExcludedFrameJourney::kFrames), QString::number(kBright)});
    step(QStringLiteral("the filtered wave: ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysRecordBrowserExcludedFrame
