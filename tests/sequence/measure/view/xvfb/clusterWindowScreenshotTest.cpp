// The cluster analysis window of a real two-channel hyperstack (ImageJ TIFF sample) on a real X
// server: histograms, belt and scatter plot of the ROI samples are drawn. The file's ten pages
// hold two channels, channel fastest; they are laid into a two-channel sequence of five frames.
// The screenshot is kept in the build folder (cluster_window_screenshot.png) for a person to
// look at.
#include "image/formats/BioImageTiff.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"

#include <cstring>

#include "tests/support/eventWait.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

TEST(ClusterWindowScreenshot, TheWindowOfARealHyperstackIsDrawn)
{
    BioImageTiff pages;
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(QString::fromUtf8(QV_SAMPLES_DIR) +
                                       QStringLiteral("/tiff/ijtiff_2ch_ij_hyperstack.tif")));
    ASSERT_EQ(pages.open(&r, nullptr, false, 0), 0);
    ASSERT_EQ(pages.packetCount(), 10);
    const int w0 = std::abs(pages.fullRect.s.x), h0 = std::abs(pages.fullRect.s.y);
    ASSERT_EQ(w0 * h0, 90);
    std::vector<std::vector<uint8_t>> planes;
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(pages.goToPacket(k, false), 0);
        const auto* p = static_cast<const uint8_t*>(pages.rawDataPtr(0, 0, 0));
        planes.emplace_back(p, p + 90);
    }
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, w0, h0, 2, 5, 1,
                                [&planes](SeqImageOnDisk* im) -> statusT {
                                    for (int k = 0; k < 10; ++k)
                                        std::memcpy(im->rawDataPtr(k / 2, k % 2, 0), planes[size_t(k)].data(), 90);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    for (int y = 0; y + 3 <= h0; y += 3)
        for (int x = 0; x + 3 <= w0; x += 3)
            img.roiList.add(Roi(rectT<double>(x, y, 3, 3)));
    SeqImageClusterAnalysisWindow* w =
        createOrActivateClusterAnalysis(&img, QStringLiteral("ijtiff_2ch_ij_hyperstack.tif"), nullptr);
    ASSERT_NE(w, nullptr);
    w->resize(900, 600);
    w->show();
    w->raise();
    ASSERT_TRUE(waitForEvents([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 10000));
    QScreen* screen = w->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    auto drawn = [](const QImage& i) {
        int n = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x)
                n += qGray(i.pixel(x, y)) < 128;
        return n;
    };
    ASSERT_TRUE(waitForEvents(
        [&] {
            shot = screen->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            return !shot.isNull() && drawn(shot) > 1000;
        },
        10000));
    const QString out = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("cluster_window_screenshot.png"));
    ASSERT_TRUE(shot.save(out)) << out.toStdString();
    w->close();
    delete w;
}
