// The side panel's lifetime box of a two-channel photon-counting image without a ROI: the
// channel-1 photons decay with 2 ns and the channel-2 photons with 4 ns, so the box's lifetime
// follows the display mode chosen, F1 or F2, instead of always reading the first channel, for
// the whole frame and for the pixel under the mouse.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "core/fileT.h"
#include "image/core/displayModes.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/analysis/flimTestData.h"

#include <QFile>
#include <QLabel>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysLifetimeOfTheChannelShown {

namespace journeyLifetimeOfTheChannelShown {

constexpr int kW = 16, kH = 12, kPhotons = 3000;

// One frame of a two-channel signed 16-bit image from the photon-counting scanner (TAC range
// 50 ns, gain 2), each stored value counting its photons, whose arrival channels numpy draws:
// 2 ns decays in the first channel, 4 ns in the second. Written by the program's own writer,
// the one writer of the format; its path.
QString writeTwoChannelLifetimes(const QString& name)
{
    const std::vector<int> samples =
        journeySteps::numpyPhotonChannels(QStringLiteral("import sys, numpy\n"
                          "rng = numpy.random.default_rng(83)\n"
                          "bin_ns = 50.0 / (2 * 4096)\n"
                          "out = []\n"
                          "for tau in (2.0, 4.0):\n"
                          "    t = rng.exponential(tau, %1)\n"
                          "    out.append(numpy.minimum(4094, 200 + (t / bin_ns).astype(numpy.int64)))\n"
                          "numpy.concatenate(out).astype('<i4').tofile(sys.argv[1])\n")
               .arg(kW * kH * kPhotons),
                                          QStringLiteral("twoChannelPhotons.i32"));
    check(samples.size() == size_t(2 * kW * kH * kPhotons), QStringLiteral("every value's photons"));
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s0 =
                seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, kW, kH, 2, 1, 1, nullptr, nullptr, 0))
            return s0;
        journeySteps::setPhotonCountingScanner(seq);
        // The photon tables run over every stored value in storage order: channel c's photons
        // are the c-th block numpy drew.
        const auto* base = static_cast<const int16_t*>(seq.rawDataPtr(0, 0, 0));
        std::vector<uint32_t> first(size_t(2 * kW * kH), 0);
        for (int c = 0; c < 2; ++c) {
            auto* plane = static_cast<int16_t*>(seq.rawDataPtr(0, c, 0));
            if (!plane || plane < base || plane - base + kW * kH > 2 * kW * kH)
                return statusT(kErrGeneral);
            for (int i = 0; i < kW * kH; ++i) {
                plane[i] = int16_t(kPhotons);
                first[size_t(plane - base + i)] = uint32_t((c * kW * kH + i) * kPhotons);
            }
        }
        seq.setDataID("TWOCH1", false);
        FlimImage flim;
        flim.setPhotons({flimPackSamples(samples)}, {}, first, 1);
        if (const statusT s1 = lifetimeSectionOf(flim, &seq.lifetimeSection))
            return s1;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("the two-channel image written (%1)").arg(st));
    return path;
}

// The lifetime the box shows ("2.01 ns " and the like); NaN while it shows none.
double boxLifetime()
{
    return onMain([] {
        auto* label = qobject_cast<QLabel*>(BioImageUtilDlg::shared().viewWithTag(302));
        if (!label || !label->text().endsWith(QStringLiteral(" ns ")))
            return std::nan("");
        bool ok = false;
        const double tau = label->text().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        return ok ? tau : std::nan("");
    });
}

void waitForBoxLifetime(double tau)
{
    double shown = std::nan("");
    waitFor(QStringLiteral("the lifetime box shows about %1 ns").arg(tau), [&] {
        shown = boxLifetime();
        return std::abs(shown - tau) < 0.15 * tau;
    });
    step(QStringLiteral("the lifetime box shows %1 ns").arg(shown));
}

} // namespace journeyLifetimeOfTheChannelShown

JOURNEY(lifetime_box_follows_the_channel_the_display_shows)
{
    using namespace journeyLifetimeOfTheChannelShown;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = writeTwoChannelLifetimes(QStringLiteral("twoChannels.dts"));
    journeySteps::openAndBringToFront(path, QStringLiteral("twoChannels.dts"));
    waitFor(QStringLiteral("the image shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("TWOCH1"));
        return image && image->windowOpen && programIdle();
    });
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("twoChannels.dts"), QStringLiteral("F1"), dispModes::kF1);
    waitForBoxLifetime(2.0);
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("twoChannels.dts"), QStringLiteral("F2"), dispModes::kF2);
    waitForBoxLifetime(4.0);

    step(QStringLiteral("the mouse over the middle of the image"));
    const QPoint middle = onMain([] {
        SeqImageOnDisk* im = journeySteps::imageOfDataId(QStringLiteral("TWOCH1"));
        const double zoom = (im->magnification > 0 ? im->magnification : 100.0) / 100.0;
        return QPoint(int(std::lround((kW / 2 + 0.5) * zoom)), int(std::lround((kH / 2 + 0.5) * zoom)));
    });
    moveMouse([] { return journeySteps::imageViewport(QStringLiteral("twoChannels.dts")); }, middle);
    waitFor(QStringLiteral("the lifetime box shows the pixel under the mouse"), [] {
        BioImageUtilDlgFlimView* view = BioImageUtilDlg::shared().flimView();
        auto* label = qobject_cast<QLabel*>(BioImageUtilDlg::shared().viewWithTag(302));
        return view && view->flimHistDuringMouseMoved() && label &&
               label->text() == flimLifetimeText(*view->flimHistDuringMouseMoved()) && programIdle();
    });
    waitForBoxLifetime(4.0);
    quit();
}

} // namespace qvj_journeysLifetimeOfTheChannelShown
