// A frame ticked out in the side panel's record browser is left out of the image's ROI time
// course: the raw1 plot's Igor waves skip it, the time wave too, against numpy's frame means.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/MyDataBrowser.h"

#include <QFile>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>

#include <cstring>

using namespace journey;

namespace recordBrowserExcludedFrameJourney {

using Browser = BioImageUtilDlg::DataBrowser;
constexpr int kFrames = 10, kWidth = 32, kHeight = 24;
// The frame whose box is ticked (frame 4 as the browser counts them).
constexpr int kTicked = 3;

// The option a view's delegate lays a cell out with, for where it draws the cell's check box.
class CellLayout : public QStyledItemDelegate {
public:
    QRect checkBox(QTreeView* view, const QModelIndex& index) const
    {
        QStyleOptionViewItem opt;
        opt.initFrom(view->viewport());
        opt.widget = view;
        opt.rect = view->visualRect(index);
        opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        initStyleOption(&opt, index);
        return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    }
};

Browser& browser() { return BioImageUtilDlg::shared().dataBrowser(); }

// The frame rows under the file's one packet, shown; empty until the browser lists them.
QList<ListViewItem*> frameRows()
{
    QTreeView* v = browser().outlineView();
    ListViewItem* packet = browser().root ? browser().root->find(Browser::itemOfPacket(0)) : nullptr;
    if (!v || !v->isVisible() || !packet || !browser().model())
        return {};
    return packet->children();
}

// Where the excluded box of frame row `frame` is drawn, in the view's viewport.
QPoint checkBoxOfFrame(int frame)
{
    QTreeView* v = browser().outlineView();
    const QList<ListViewItem*> rows = frameRows();
    const int column = browser().model()->columnOfProperty(Browser::kExcluded);
    const QModelIndex cell = browser().model()->indexForItem(rows[frame], column);
    v->scrollTo(cell);
    return CellLayout().checkBox(v, cell).center();
}

} // namespace recordBrowserExcludedFrameJourney

using namespace recordBrowserExcludedFrameJourney;

JOURNEY(a_frame_ticked_out_in_the_record_browser_is_left_out_of_the_roi_time_course)
{
    // Ten uniform frames (so that any ROI's mean is its frame's value), 100 ms apart.
    const QString raw = folder() + QStringLiteral("/frames.u16");
    python(QStringLiteral("import sys, numpy as np\n"
                          "v = np.random.default_rng(7).integers(500, 3500, %1)\n"
                          "(v[:, None, None] * np.ones((%1, %2, %3))).astype('<u2').tofile(sys.argv[1])\n")
               .arg(kFrames)
               .arg(kHeight)
               .arg(kWidth),
           {raw});
    start();
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/ticked.dts");
    const statusT written = onMain([&] {
        QFile f(raw);
        if (!f.open(QIODevice::ReadOnly))
            return statusT(256);
        const QByteArray pixels = f.readAll();
        if (pixels.size() != qsizetype(kFrames) * kWidth * kHeight * 2)
            return statusT(256);
        SeqImageOffline seq(1);
        const statusT made = seq.setupNewImage(
            vec2<int>(1, 1), BioImage::kPixelU16, kWidth, kHeight, 1, kFrames, 1,
            [&](SeqImageOnDisk* im) -> statusT {
                for (int fr = 0; fr < kFrames; ++fr)
                    std::memcpy(im->rawDataPtr(fr, 0, 0), pixels.constData() + qsizetype(fr) * kWidth * kHeight * 2,
                                size_t(kWidth) * kHeight * 2);
                return 0;
            },
            nullptr, 0);
        if (made)
            return made;
        seq.setDataID("tick000001", false);
        seq.timeUnitMs = 1;
        seq.timeStamps.clear();
        for (int fr = 0; fr < kFrames; ++fr)
            seq.timeStamps.push_back(uint32_t(100 * fr));
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("ticked.dts"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));

    // The side panel's record browser opened from its "Records" button: the one packet lists its
    // frames; frame 4's box ticked.
    click(QStringLiteral("ticked.dts"), QStringLiteral("Records"));
    waitFor(QStringLiteral("the browser's frame rows"), [] { return onMain([] { return frameRows().size() == kFrames; }); });
    const QPoint box = onMain([] { return checkBoxOfFrame(kTicked); });
    clickAt([] { return browser().outlineView()->viewport(); }, box);
    waitFor(QStringLiteral("frame 4 left out"), [] {
        return onMain([] {
            SeqImageOnDisk* im = journeySteps::lastImage();
            const std::vector<uint8_t> flags = im ? im->ignoredFrameList(true) : std::vector<uint8_t>();
            std::vector<uint8_t> expected(kFrames, 0);
            expected[kTicked] = 1;
            return flags == expected;
        });
    });

    // The ROI's time course, then the image's Igor export as its dialog offers it.
    journeySteps::drawFirstRoi(QStringLiteral("re:ticked"), QPoint(8, 6), QPoint(28, 20));
    waitFor(QStringLiteral("the raw1 plot's last frame"), [] {
        return onMain([] { return journeySteps::raw1PlotValue(journeySteps::lastImage(), kFrames - 1, 0) > 0; });
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));
    const QString dialog = journeySteps::openIgorExport();
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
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
                               {itx, QString::number(kFrames), QString::number(kTicked)});
    step(QStringLiteral("the waves: ") + out.trimmed());
    quit();
}
