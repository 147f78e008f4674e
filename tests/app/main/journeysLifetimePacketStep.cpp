// The lifetime display of a photon-counting file of two packets: "lifetime" in the ratio
// settings and the "Ratio" display mode show each pixel's fitted lifetime; the side panel's
// next-packet button brings the second packet, whose decays are the first one's swapped between
// the image's halves, and shown as lifetimes it shows its own, not the first packet's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/FlimImage.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/analysis/flimTestData.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysLifetimePacketStep {

namespace {

constexpr int kPsW = 16, kPsH = 12, kPsPhotons = 2000;

// Two packets of a signed 16-bit AOD-2P image (TAC range 50 ns, gain 2): in the first the pixels
// left of column 8 decay with 2 ns and the others with 4 ns, in the second the other way round;
// 2,000 photons a pixel from time channel 200 on, drawn by numpy.
QString writeTwoLifetimePackets(const QString& name)
{
    const std::vector<int> samples =
        journeySteps::numpyPhotonChannels(QStringLiteral("import sys, numpy\n"
                          "rng = numpy.random.default_rng(61)\n"
                          "bin_ns = 50.0 / (2 * 4096)\n"
                          "out = []\n"
                          "for packet in range(2):\n"
                          "    for y in range(12):\n"
                          "        for x in range(16):\n"
                          "            tau = (2.0 if x < 8 else 4.0) if packet == 0 else (4.0 if x < 8 else 2.0)\n"
                          "            t = rng.exponential(tau, 2000)\n"
                          "            out.append(numpy.minimum(4094, 200 + (t / bin_ns).astype(numpy.int64)))\n"
                          "numpy.concatenate(out).astype('<i4').tofile(sys.argv[1])\n"),
                                          QStringLiteral("packets.i32"));
    const size_t perPacket = size_t(kPsW) * kPsH * kPsPhotons;
    check(samples.size() == 2 * perPacket, QStringLiteral("2,000 photons a pixel in each packet"));
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        for (int packet = 0; packet < 2; ++packet) {
            SeqImageOffline seq(1);
            if (const statusT s0 =
                    seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, kPsW, kPsH, 1, 1, 1, nullptr, nullptr, 0))
                return s0;
            journeySteps::setPhotonCountingScanner(seq);
            auto* px = static_cast<int16_t*>(seq.rawDataPtr(0, 0, 0));
            std::vector<uint32_t> first;
            for (int i = 0; i < kPsW * kPsH; ++i) {
                px[i] = int16_t(kPsPhotons);
                first.push_back(uint32_t(kPsPhotons * i));
            }
            seq.setDataID(packet == 0 ? "FLIMA00001" : "FLIMA00002", false);
            const std::vector<int> mine(samples.begin() + ptrdiff_t(packet * perPacket),
                                        samples.begin() + ptrdiff_t((packet + 1) * perPacket));
            FlimImage flim;
            flim.setPhotons({flimPackSamples(mine)}, {}, first, 1);
            if (const statusT s1 = lifetimeSectionOf(flim, &seq.lifetimeSection))
                return s1;
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s2 = appendNativeImagePacket(&seq, file))
                return s2;
        }
        return statusT(0);
    });
    check(st == 0, QStringLiteral("the photon-counting packets written (%1)").arg(st));
    return path;
}

// The median lifetime the display shows in the left and in the right half of the image's frame,
// "" while it shows no lifetimes (main thread).
QString shownHalves(const QString& id)
{
    SeqImageOnDisk* img = journeySteps::imageOfDataId(id);
    if (!img || img->ratio.ratioMode != 6)
        return QString();
    heapT<float> buf;
    const void* data = nullptr;
    int type = 0;
    if (img->getDispModeFrame(&data, &type, buf, 0, 0) != 0 || type != 6 || !data)
        return QString();
    const auto* v = static_cast<const float*>(data);
    std::vector<float> left, right;
    for (int y = 0; y < kPsH; ++y)
        for (int x = 0; x < kPsW; ++x)
            (x < kPsW / 2 ? left : right).push_back(v[y * kPsW + x]);
    auto median = [](std::vector<float>& h) {
        std::nth_element(h.begin(), h.begin() + ptrdiff_t(h.size() / 2), h.end());
        return double(h[h.size() / 2]);
    };
    return QStringLiteral("%1 %2").arg(median(left), 0, 'f', 3).arg(median(right), 0, 'f', 3);
}

// Whether the halves shown are near the decays put in.
bool halvesNear(const QString& shown, double left, double right)
{
    if (shown.isEmpty())
        return false;
    const double l = shown.section(QLatin1Char(' '), 0, 0).toDouble();
    const double r = shown.section(QLatin1Char(' '), 1, 1).toDouble();
    return std::abs(l - left) < 0.2 * left && std::abs(r - right) < 0.2 * right;
}

// "lifetime" in the ratio settings of the image shown, then the "Ratio" display mode; the
// packet's own settings hold neither.
void showLifetimes(const QString& id)
{
    step(QStringLiteral("the ratio settings' lifetime"));
    journeySteps::bringImageWindowToFront(QStringLiteral("packets.dts"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    setChecked(ratioDialog, 100, true);   // lifetime
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
    waitFor(QStringLiteral("the image's ratio is the lifetime"), [id] { return journeySteps::imageOfDataId(id)->ratio.ratioMode == 6; });
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("packets.dts"), QStringLiteral("Ratio"), 3);
}

// The least and the largest value the "Ratio" display shows of the image's frame while its
// ratio is F1 itself (main thread); empty in any other ratio.
QString shownRawRange(const QString& id)
{
    SeqImageOnDisk* img = journeySteps::imageOfDataId(id);
    if (!img || img->ratio.ratioMode != 0)
        return QString();
    heapT<float> buf;
    const void* data = nullptr;
    int type = 0;
    if (img->getDispModeFrame(&data, &type, buf, 0, 0) != 0 || type != 6 || !data)
        return QString();
    const auto* v = static_cast<const float*>(data);
    const auto [lo, hi] = std::minmax_element(v, v + kPsW * kPsH);
    return QStringLiteral("%1 %2").arg(double(*lo)).arg(double(*hi));
}

} // namespace

// An image shown as lifetimes is given a ratio again in the same dialog: "F1 (raw)" is offered
// beside the lifetime choice, and the "Ratio" display then shows each pixel's photon count.
JOURNEY(lifetimes_give_way_to_a_ratio_again)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = writeTwoLifetimePackets(QStringLiteral("packets.dts"));
    journeySteps::openAndBringToFront(path, QStringLiteral("packets.dts"));
    waitFor(QStringLiteral("the first packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("FLIMA00001"));
        return image && image->windowOpen && programIdle();
    });
    showLifetimes(QStringLiteral("FLIMA00001"));
    waitFor(QStringLiteral("the lifetimes shown: 2 ns left, 4 ns right"),
            [] { return halvesNear(shownHalves(QStringLiteral("FLIMA00001")), 2.0, 4.0); });

    step(QStringLiteral("the ratio settings' F1 (raw)"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    setChecked(ratioDialog, 120, true);   // F1 (raw)
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
    // Every pixel was written with the photon count of 2,000.
    QString range;
    waitFor(QStringLiteral("the photon counts shown as F1"), [&range] {
        range = shownRawRange(QStringLiteral("FLIMA00001"));
        return range == QStringLiteral("%1 %1").arg(double(kPsPhotons));
    });
    step(QStringLiteral("F1 shown from ") + range);
    quit();
}

JOURNEY(the_next_packet_shows_its_own_lifetimes)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = writeTwoLifetimePackets(QStringLiteral("packets.dts"));
    journeySteps::openAndBringToFront(path, QStringLiteral("packets.dts"));
    waitFor(QStringLiteral("the first packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("FLIMA00001"));
        return image && image->windowOpen && programIdle();
    });
    showLifetimes(QStringLiteral("FLIMA00001"));
    QString first;
    waitFor(QStringLiteral("the first packet's lifetimes shown: 2 ns left, 4 ns right"), [&first] {
        first = shownHalves(QStringLiteral("FLIMA00001"));
        return halvesNear(first, 2.0, 4.0);
    });
    step(QStringLiteral("the first packet's halves: ") + first);

    // The next packet (item 21 of the side panel), shown as lifetimes again.
    click(QStringLiteral("packets.dts"), 21);
    waitFor(QStringLiteral("the second packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("FLIMA00002"));
        return image && image->windowOpen && programIdle();
    });
    showLifetimes(QStringLiteral("FLIMA00002"));
    QString second;
    waitFor(QStringLiteral("the second packet's lifetimes shown: 4 ns left, 2 ns right"), [&second] {
        second = shownHalves(QStringLiteral("FLIMA00002"));
        return halvesNear(second, 4.0, 2.0);
    });
    step(QStringLiteral("the second packet's halves: ") + second);
    quit();
}

} // namespace qvj_journeysLifetimePacketStep
