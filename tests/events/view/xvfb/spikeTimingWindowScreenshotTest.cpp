// A spike-timing window on a real X server: a ".spike" file of two pair units whose trains are
// shifted copies, so each correlogram has one tall bin; the rows, the panel and the correlogram
// cells are drawn. The screenshot is kept in the build folder (spike_timing_window_screenshot.png)
// for a person to look at.
#include "events/view/SpikeTimingDialog.h"
#include "events/spikeTimingFile.h"
#include "platform/gui/WindowNS.h"

#include "tests/support/eventWait.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Two sums, each a pair of 200-spike trains, the second train the first shifted by 2 or 4 ms.
SpikeTimingSumListT screenshotSums()
{
    SpikeTimingSumListT sums;
    for (int k = 0; k < 2; ++k) {
        listT<double> a, b;
        for (int i = 0; i < 200; ++i) {
            a.resize(i + 1);
            b.resize(i + 1);
            a.data()[i] = 0.05 + 0.047 * i;
            b.data()[i] = a.data()[i] + 0.002 * (k + 1);
        }
        SpikeTimingSum* s = sums.addNew();
        s->set("shot", k == 0 ? "1" : "3", k == 0 ? "2" : "4", &a, &b, 10.0);
        s->label.set(k == 0 ? "[1]1-2" : "[1]3-4");
    }
    return sums;
}

} // namespace

TEST(SpikeTimingWindowScreenshot, RowsAndCorrelogramsAreDrawn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.spike"));
    SpikeTimingSumListT sums = screenshotSums();
    ASSERT_EQ(writeSpikeFileToPath(sums, path), 0);
    auto* d = new SpikeTimingDialog;
    ASSERT_EQ(d->openFile(fileT(QUrl::fromLocalFile(path))), 0);
    WindowNS* win = d->window();
    ASSERT_NE(win, nullptr);
    win->setContentSize(QSizeF(900, 320));
    win->raise();
    ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));
    ASSERT_EQ(d->browser.root->numberOfChildren(), 2);
    QScreen* screen = win->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    auto dark = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    // Wait until the X server shows the drawn rows: text and correlogram bars are dark pixels.
    ASSERT_TRUE(waitForEvents(
        [&] {
            shot = screen->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            return !shot.isNull() && dark(shot) > 400;
        },
        10000));
    const QString out =
        QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("spike_timing_window_screenshot.png"));
    ASSERT_TRUE(shot.save(out)) << out.toStdString();
    d->close();
    delete d;
    sums.deleteAll();
}
