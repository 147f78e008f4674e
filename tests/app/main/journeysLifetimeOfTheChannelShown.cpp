// The side panel's lifetime box of a two-channel photon-counting image without a ROI: the
// channel-1 photons decay with 2 ns and the channel-2 photons with 4 ns, so the box's lifetime
// follows the display mode chosen, F1 or F2, instead of always reading the first channel, for
// the whole frame and for the pixel under the mouse. And with two ROIs over the two halves of an
// image whose photons decay with 2 ns on the left and 4 ns on the right, a click that picks the
// other ROI shows its lifetime in the box at once, with no mouse move after it.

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

constexpr int kHalvesW = 48, kHalvesH = 16, kHalvesPhotons = 300;

// One frame of a signed 16-bit photon-counting image (TAC range 50 ns, gain 2), 300 photons a
// pixel drawn by numpy: decaying with 2 ns in the left half (x < 24), with 4 ns in the right.
QString writeTwoHalvesLifetimes(const QString& name)
{
    const std::vector<int> samples =
        journeySteps::numpyPhotonChannels(QStringLiteral("import sys, numpy\n"
                          "rng = numpy.random.default_rng(29)\n"
                          "bin_ns = 50.0 / (2 * 4096)\n"
                          "x = numpy.arange(%1 * %2) % %1\n"
                          "tau = numpy.where(x < %1 // 2, 2.0, 4.0)\n"
                          "t = rng.exponential(numpy.repeat(tau, %3))\n"
                          "c = numpy.minimum(4094, 200 + (t / bin_ns).astype(numpy.int64))\n"
                          "c.astype('<i4').tofile(sys.argv[1])\n")
               .arg(kHalvesW)
               .arg(kHalvesH)
               .arg(kHalvesPhotons),
                                          QStringLiteral("twoHalvesPhotons.i32"));
    check(samples.size() == size_t(kHalvesW * kHalvesH * kHalvesPhotons), QStringLiteral("300 photons a pixel"));
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s0 = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, kHalvesW, kHalvesH, 1, 1, 1,
                                                 nullptr, nullptr, 0))
            return s0;
        journeySteps::setPhotonCountingScanner(seq);
        auto* px = static_cast<int16_t*>(seq.rawDataPtr(0, 0, 0));
        std::vector<uint32_t> first;
        for (int i = 0; i < kHalvesW * kHalvesH; ++i) {
            px[i] = int16_t(kHalvesPhotons);
            first.push_back(uint32_t(kHalvesPhotons * i));
        }
        seq.setDataID("HALVES1", false);
        FlimImage flim;
        flim.setPhotons({flimPackSamples(samples)}, {}, first, 1);
        if (const statusT s1 = lifetimeSectionOf(flim, &seq.lifetimeSection))
            return s1;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("the two-halves image written (%1)").arg(st));
    return path;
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

JOURNEY(a_click_on_a_roi_shows_its_lifetime_in_the_box_at_once)
{
    using namespace journeyLifetimeOfTheChannelShown;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString title = QStringLiteral("twoHalves.dts");
    const QString path = writeTwoHalvesLifetimes(title);
    journeySteps::openAndBringToFront(path, title);
    waitFor(QStringLiteral("the image shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("HALVES1"));
        return image && image->windowOpen && programIdle();
    });
    const double z = onMain([] {
        SeqImageOnDisk* im = journeySteps::imageOfDataId(QStringLiteral("HALVES1"));
        return im && im->magnification > 0 ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(std::lround(x * z)), int(std::lround(y * z))); };
    const auto viewport = [title] { return journeySteps::imageViewport(title); };
    const auto activeRoi = [] {
        return onMain([] {
            SeqImageOnDisk* im = journeySteps::imageOfDataId(QStringLiteral("HALVES1"));
            return im ? im->activeRoiIndex() : -2;
        });
    };

    step(QStringLiteral("a ROI over each half, drawn with the mouse; the right one is selected"));
    journeySteps::drawFirstRoi(title, at(2, 2), at(18, 14));
    journeySteps::bringImageWindowToFront(title);
    drag(viewport, at(28, 2), at(44, 14));
    waitFor(QStringLiteral("two ROIs, the second selected"), [] {
        SeqImageOnDisk* im = journeySteps::imageOfDataId(QStringLiteral("HALVES1"));
        return im && im->roiList.count() == 2 && im->activeRoiIndex() == 1 && programIdle();
    });
    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the lifetime box of the image"), [] {
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        QWidget* box = panel.flimView();
        return panel.currentImage() == journeySteps::imageOfDataId(QStringLiteral("HALVES1")) && box &&
               box->isVisible() && programIdle();
    });
    // The box shows the selected ROI's photons wherever the mouse is.
    step(QStringLiteral("the mouse over the left ROI: the box still shows the right one's photons"));
    moveMouse(viewport, at(10, 8));
    waitForBoxLifetime(4.0);

    step(QStringLiteral("a click there, the mouse kept still"));
    clickAt(viewport, at(10, 8));
    waitFor(QStringLiteral("the left ROI selected"), [&] { return activeRoi() == 0; });
    waitForBoxLifetime(2.0);
    quit();
}

} // namespace qvj_journeysLifetimeOfTheChannelShown
