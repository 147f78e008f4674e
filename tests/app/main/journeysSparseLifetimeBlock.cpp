// The lifetime time course of a photon-counting point scan after the side panel's frame-block
// length is changed while the image shows its counts: shown as lifetimes again, the plot fits
// the new blocks of frames, not the single frames it fitted before. And the counts the scan
// shows while the lifetime box narrows its fit range: each range shows the photons inside it.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "core/geometry.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/GeometryNS.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "tests/analysis/flimTestData.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysSparseLifetimeBlock {

namespace {

constexpr int kSlFrames = 4, kSlChannels = 2, kSlPhotons = 3000;

// A point scan of one point, two channels and four frames from the photon-counting scanner: the
// photons of the even frames decay with 2 ns, those of the odd frames with 4 ns (numpy draws
// their arrival channels), each stored value counting its photons. Written by the program's own
// writer, the one writer of the format; its path (and the channels drawn in *channels).
QString writeSparseLifetimeScan(const QString& name, std::vector<int>* channels = nullptr)
{
    const std::vector<int> samples =
        journeySteps::numpyPhotonChannels(QStringLiteral("import sys, numpy\n"
                          "rng = numpy.random.default_rng(71)\n"
                          "bin_ns = 50.0 / (2 * 4096)\n"
                          "out = []\n"
                          "for f in range(%1):\n"
                          "    for c in range(%2):\n"
                          "        t = rng.exponential(2.0 if f % 2 == 0 else 4.0, %3)\n"
                          "        out.append(numpy.minimum(4094, 200 + (t / bin_ns).astype(numpy.int64)))\n"
                          "numpy.concatenate(out).astype('<i4').tofile(sys.argv[1])\n")
               .arg(kSlFrames)
               .arg(kSlChannels)
               .arg(kSlPhotons),
                                          QStringLiteral("scanPhotons.i32"));
    check(samples.size() == size_t(kSlFrames * kSlChannels * kSlPhotons), QStringLiteral("every value's photons"));
    if (channels)
        *channels = samples;
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s0 = seq.setupNewImage(vec2<int>(1, 1), 2, 1, 1, kSlChannels, kSlFrames, 1, nullptr, nullptr, 0))
            return s0;
        seq.sparsePixels = {uint16_t(5), uint16_t(7), uint16_t(0)};
        seq.stored.sparsePixN = 1;
        journeySteps::setPhotonCountingScanner(seq);
        std::vector<uint32_t> first;
        for (int64_t fr = 0; fr < kSlFrames; ++fr)
            for (int64_t c = 0; c < kSlChannels; ++c) {
                static_cast<uint16_t*>(seq.rawDataPtr(fr, c, 0))[0] = uint16_t(kSlPhotons);
                first.push_back(uint32_t((fr * kSlChannels + c) * kSlPhotons));
            }
        seq.setDataID("SCAN1", false);
        FlimImage flim;
        flim.setPhotons({flimPackSamples(samples)}, {}, first, 1);
        if (const statusT s1 = lifetimeSectionOf(flim, &seq.lifetimeSection))
            return s1;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("the point scan written (%1)").arg(st));
    return path;
}

SeqImageOnDisk* scanImage()
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    return im && im->isSparse() && im->flim ? im : nullptr;
}

// The lifetime the scan's plot shows for its point at frame 0, channel 1; NaN without the plot.
double plottedLifetime()
{
    return onMain([] {
        SparseImagePlot* p = journeySpikeTab::sparsePlotOf(scanImage());
        return p && p->lifetimeMode() ? double(p->value(0, 0, 0)) : std::nan("");
    });
}

// The upper end of the value axis of the scan's plot; NaN without the plot.
double valueAxisTop()
{
    return onMain([] {
        SparseImagePlot* p = journeySpikeTab::sparsePlotOf(scanImage());
        return p ? p->yRange().second : std::nan("");
    });
}

// The fit range of the scan's lifetime data, "low-high".
QString fitRange()
{
    return onMain([] {
        FlimImage* flim = flimDataOf(scanImage());
        return flim ? QStringLiteral("%1-%2").arg(flim->fitLow()).arg(flim->fitHigh()) : QString();
    });
}

// The count the scan shows for its point at frame 0, channel 0 (the corrected frame the display
// reads); -1 without one.
int shownCount()
{
    return onMain([] {
        SeqImageOnDisk* im = scanImage();
        const void* p = im ? im->frameData(0, 0, 0, 0, 0, false, nullptr) : nullptr;
        return p ? int(*static_cast<const uint16_t*>(p)) : -1;
    });
}

// Types `end` into the lifetime box's fit end and waits until the range is 0 … end.
void typeFitEnd(int end)
{
    const auto field = []() -> QWidget* { return BioImageUtilDlg::shared().viewWithTag(307); };
    journeySteps::typeIntoEditableField(field, QString::number(end));
    waitFor(QStringLiteral("the fit range 0-%1").arg(end),
            [end] { return fitRange() == QStringLiteral("0-%1").arg(end) && programIdle(); });
}

} // namespace

JOURNEY(sparse_lifetimes_follow_a_frame_block_changed_while_counts_are_shown)
{
    start();
    const QString path = writeSparseLifetimeScan(QStringLiteral("scan.dts"));
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the point scan"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the point scan and its plot"),
            [] { return scanImage() && journeySpikeTab::sparsePlotOf(scanImage()) != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] { return scanImage()->windowTitle; });

    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio"), 3);
    const double single = plottedLifetime();
    check(std::abs(single - 2.0) < 0.3, QStringLiteral("frame 0 alone decays with 2 ns: %1").arg(single));

    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Raw"), 0);
    step(QStringLiteral("type 2 into the lifetime box's frames per histogram"));
    const auto field = []() -> QWidget* { return BioImageUtilDlg::shared().viewWithTag(304); };
    waitFor(QStringLiteral("the lifetime box's frame-block field"), [&] {
        QWidget* w = field();
        return w && w->isVisible();
    });
    journeySteps::typeIntoEditableField(field, QStringLiteral("2"));
    waitFor(QStringLiteral("blocks of two frames"), [] { return flimFrameBlockLength() == 2; });

    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio"), 3);
    const double pooled = plottedLifetime();
    // Frames 0 and 1 pooled: one decay fitted to photons of 2 and 4 ns lies between the two.
    check(pooled > 2.4 && pooled < 3.8, QStringLiteral("frames 0 and 1 pooled, between 2 and 4 ns: %1").arg(pooled));
    quit();
}

// The scan's value axis after a switch to Ratio, where its plot shows lifetimes: a double-click on
// the axis fits it to the lifetimes (up to the 4 ns of the odd frames), not to the counts (3000)
// the plot showed in Raw, which it kept as its values' extent.
JOURNEY(sparse_plot_value_axis_fits_the_lifetimes_after_a_switch_to_ratio)
{
    start();
    const QString path = writeSparseLifetimeScan(QStringLiteral("scan.dts"));
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the point scan"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the point scan and its plot"),
            [] { return scanImage() && journeySpikeTab::sparsePlotOf(scanImage()) != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] { return scanImage()->windowTitle; });
    // Each stored value counts its photons: the axis opened over the counts.
    waitFor(QStringLiteral("the value axis over the counts (%1)").arg(kSlPhotons),
            [] { return valueAxisTop() == double(kSlPhotons); });

    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio"), 3);
    step(QStringLiteral("double-click the plot's value axis"));
    const auto graph = journeySteps::plotGraphInFront(QStringLiteral("re: sparse plot$"));
    const QPoint onAxis = onMain([graph] {
        auto* view = qobject_cast<GraphViewNS*>(graph());
        graph::Axis* y = view && view->graph() && view->graph()->yAxes.count() > 0 ? view->graph()->yAxes.elementAt(0) : nullptr;
        if (!y)
            return QPoint(-1, -1);
        const rectT<double> r = y->hitArea();
        return geomNS::widgetFromView(view, QPointF(r.o.x + r.s.x / 2, r.o.y + r.s.y / 2)).toPoint();
    });
    check(onAxis.x() >= 0, QStringLiteral("the plot's value axis"));
    doubleClickAt(graph, onAxis);
    // One decay fitted to each frame's photons: 2 ns in the even frames, 4 ns in the odd ones.
    waitFor(QStringLiteral("the value axis fitted to the lifetimes, up to about 4 ns"), [] {
        const double top = valueAxisTop();
        return top > 3.4 && top < 4.6;
    });
    quit();
}

// The fit end typed into the lifetime box: 300, then 4095 (the whole range, the stored count),
// then 0. The range 0 … 0 typed after the whole range had been shown used to show the photons of
// the range before it (0 … 300); the scan has no photon in channel 0.
JOURNEY(sparse_counts_follow_the_fit_range_typed_after_the_whole_range)
{
    start();
    std::vector<int> channels;
    const QString path = writeSparseLifetimeScan(QStringLiteral("scan.dts"), &channels);
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the point scan"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the point scan"), [] { return scanImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the lifetime box's fit end"), [] {
        QWidget* w = BioImageUtilDlg::shared().viewWithTag(307);
        return w && w->isVisible() && programIdle();
    });
    check(fitRange() == QStringLiteral("0-4095"), QStringLiteral("the whole range at first: ") + fitRange());

    // Frame 0, channel 0 holds the first kSlPhotons photons drawn.
    const auto photonsUpTo = [&channels](int end) {
        return int(std::count_if(channels.begin(), channels.begin() + kSlPhotons,
                                 [end](int c) { return c >= 0 && c <= end; }));
    };
    check(photonsUpTo(300) > 0 && photonsUpTo(0) == 0, QStringLiteral("photons up to channel 300, none in channel 0"));
    typeFitEnd(300);
    const int upTo300 = shownCount();
    check(upTo300 == photonsUpTo(300),
          QStringLiteral("0-300 shows the %1 photons up to channel 300: %2").arg(photonsUpTo(300)).arg(upTo300));
    typeFitEnd(4095);
    const int whole = shownCount();
    check(whole == kSlPhotons, QStringLiteral("the whole range shows every photon, %1: %2").arg(kSlPhotons).arg(whole));
    typeFitEnd(0);
    const int atZero = shownCount();
    check(atZero == 0, QStringLiteral("0-0 shows no photon: %1").arg(atZero));
    quit();
}

} // namespace qvj_journeysSparseLifetimeBlock
