// Images handed to Igor Pro as a user reaches it: a ROI drawn on a tifffile-written image, the
// particle analysis asked for one of Igor Pro's own thresholds, and the ROI's pixels found in the
// Igor Text file, read back by Python against numpy's cut of the same image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>

using namespace journey;

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace igorImageJourney {

// The picture of the image window with the title (its side panel has the same title).
QWidget* imageViewportOf(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

// Picks the item of the only pop-up menu of the dialog by keys, as a user steps through it.
void choosePopUpItemByKeys(const QString& title, int downs)
{
    step(QStringLiteral("choose item %1 of the pop-up menu of \"%2\"").arg(downs).arg(title));
    post([title, downs] {
        QWidget* d = window(title);
        auto* box = d ? d->findChild<QComboBox*>() : nullptr;
        if (!box)
            return;
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    });
}

// Igor Pro's iterative threshold asked of the particle analysis of a drawn ROI: without Igor Pro
// to answer, the count fails with its message, and the Igor Text file holds the ROI's pixels as
// the wave "qvrn_tempimage" the way Igor Pro stores an image (x the rows, y the columns).
JOURNEY(igorimg_particle_threshold_by_igor_sends_the_roi)
{
    const QString tif = folder() + QStringLiteral("/spots.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(11)\n"
                          "tifffile.imwrite(sys.argv[1], rng.integers(100, 60000, (2, 48, 64)).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("spots.tif"), QStringLiteral("0.05"));
    drag([] { return imageViewportOf(QStringLiteral("re:spots")); }, QPoint(10, 8), QPoint(40, 30));
    waitFor(QStringLiteral("one ROI"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 1;
    });
    // Where the ROI lies in the frame, as the program cuts it.
    const QList<int> cut = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> rect;
        if (!im || im->locateRoiInFrame(0, 0, &region, &offset, &rect, &rowLength) != 0)
            return QList<int>();
        return QList<int>{rect.minX(), rect.minY(), std::abs(rect.s.x), std::abs(rect.s.y)};
    });
    check(cut.size() == 4 && cut[2] > 1 && cut[3] > 1, QStringLiteral("the drawn ROI lies in the frame"));
    step(QStringLiteral("the ROI: x %1, y %2, %3 x %4 pixels").arg(cut[0]).arg(cut[1]).arg(cut[2]).arg(cut[3]));

    journeySteps::bringImageWindowToFront(QStringLiteral("spots.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    click(QStringLiteral("Analyze"), QStringLiteral("particle analysis"));
    choosePopUpItemByKeys(QStringLiteral("Analyze"), 2);
    waitFor(QStringLiteral("Igor Pro's iterative threshold chosen"), [] {
        QWidget* d = window(QStringLiteral("Analyze"));
        auto* box = d ? d->findChild<QComboBox*>() : nullptr;
        return box && box->currentData().toInt() == 2;
    });
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));

    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("Igor Pro is not found in this computer.")),
          QStringLiteral("the count says Igor Pro is not there to answer: ") + said);
    waitFor(QStringLiteral("the Igor Text file written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = QDir(igor).filePath(QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst());
    step(QStringLiteral("the Igor Text file: ") + itx);

    // Read back by Python: the wave's block against numpy's cut of the first page.
    const QString peer = python(QStringLiteral(
        "import sys, re, numpy, tifffile\n"
        "x0, y0, w, h = (int(v) for v in sys.argv[3:7])\n"
        "page = tifffile.imread(sys.argv[2])[0]\n"
        "text = open(sys.argv[1], encoding='latin-1').read()\n"
        "m = re.search(r'^WAVES(\\S*)\\s+qvrn_tempimage\\s*\\nBEGIN\\n(.*?)\\nEND', text, re.S | re.M)\n"
        "assert m, 'no qvrn_tempimage block'\n"
        "flags = m.group(1)\n"
        "rows = [[float(v) for v in line.split()] for line in m.group(2).splitlines()]\n"
        "got = numpy.array(rows)\n"
        "expected = page[y0:y0 + h, x0:x0 + w].T.astype(float)\n"
        "assert got.shape == expected.shape, (got.shape, expected.shape)\n"
        "lines = [l[2:] for l in text.splitlines() if l.startswith('X ')]\n"
        "print(flags, int(abs(got - expected).max()), lines[0], lines[-1])\n"),
        {itx, tif, QString::number(cut[0]), QString::number(cut[1]), QString::number(cut[2]), QString::number(cut[3])});
    step(QStringLiteral("the wave's flags, worst difference from numpy, first and last command: ") + peer.trimmed());
    const QStringList parts = peer.trimmed().split(QLatin1Char(' '));
    check(parts.size() >= 4 && parts[0].contains(QStringLiteral("/U")) &&
              parts[0].contains(QStringLiteral("/N=(%1,%2)").arg(cut[2]).arg(cut[3])),
          QStringLiteral("qvrn_tempimage is an unsigned 16-bit wave of the ROI's size: ") + peer);
    check(parts.size() >= 4 && parts[1] == QStringLiteral("0"),
          QStringLiteral("the wave holds the ROI's pixels of the first page exactly: ") + peer);
    check(peer.contains(QStringLiteral("Silent 2")) && peer.trimmed().endsWith(QStringLiteral("Silent 3")),
          QStringLiteral("Igor Pro is told to be silent first and to speak again last: ") + peer);
    quit();
}

// The image goes to Igor as the window shows it: an RGB time lapse written by tifffile, shown
// in F2 (chosen from its side panel's display-mode pop-up by keys), exported from File › Export ›
// to Igor/E with all frames as one wave; the wave holds the green channel of every frame, as
// numpy reads the TIFF.
JOURNEY(igorimg_export_sends_the_display_modes_channel)
{
    const QString tif = folder() + QStringLiteral("/rgb.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:4, 0:24, 0:32]\n"
                          "rgb = numpy.stack([1000 + x + 2 * y + 10 * t, 2000 + 3 * x + y + 20 * t,\n"
                          "                   3000 + x + y + 30 * t], axis=-1).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rgb.tif"));
    waitFor(QStringLiteral("a three-channel time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3 && im->frameCount == 4;
    });

    step(QStringLiteral("the side panel's display mode set to F2 by keys"));
    const auto modeMenu = [] () -> QComboBox* {
        for (QWidget* w : windows(QStringLiteral("rgb.tif")))
            for (QComboBox* box : w->findChildren<QComboBox*>())
                if (box->property("tag").toLongLong() == 15 && box->isVisible())
                    return box;
        return nullptr;
    };
    check(onMain([&] { return modeMenu() != nullptr; }), QStringLiteral("the side panel shows its display-mode pop-up"));
    const int downs = onMain([&] {
        QComboBox* box = modeMenu();
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i) == QStringLiteral("F2"))
                return i;
        return -1;
    });
    check(downs >= 0, QStringLiteral("the pop-up offers F2"));
    post([modeMenu, downs] {
        if (QComboBox* box = modeMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the image shown in F2"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->getDispMode() == 2;
    });

    journeySteps::bringImageWindowToFront(QStringLiteral("rgb.tif"));
    const QString itx = journeySteps::igorTextOfAllFrames();
    step(QStringLiteral("the wave read back against the TIFF's green channel"));
    const QString out = python(QStringLiteral(R"(
import sys, re, numpy as np, tifffile
green = tifffile.imread(sys.argv[1])[..., 1]      # (frames, y, x)
text = open(sys.argv[2], encoding='latin-1').read()
waves = re.findall(r'WAVES(/\S+)*/N=\((\d+),(\d+),(\d+)\)\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S)
assert len(waves) == 1, 'one three-dimensional wave, not %d' % len(waves)
flags, w, h, n, name, body = waves[0]
w, h, n = int(w), int(h), int(n)
assert (n, h, w) == green.shape, ('dimensions', (w, h, n), green.shape)
values = np.array(body.split(), dtype=float).reshape(n, w, h)
assert np.array_equal(values, green.transpose(0, 2, 1).astype(float)), 'values differ from the green channel'
print(name)
)"),
                               {tif, itx});
    step(QStringLiteral("the wave ") + out.trimmed());
    quit();
}

} // namespace igorImageJourney
