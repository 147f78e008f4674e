// The Cellpose dialog on a real image: each frame goes to the interpreter as a TIFF file in the
// user's own temporary folder (closed to others) and is removed after; the outlines become a ROI
// that follows the cell; a complete run closes the dialog. A stand-in takes Cellpose's place.

#include "sequence/core/view/CellposeDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"
#include "tests/support/cellposeStandIn.h"
#include "tests/support/privateTmpDir.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Answers the availability probe, and for an image path writes one square outline beside it
// after checking that the file is a TIFF.
const char* kCellposeStandIn = R"(#!/usr/bin/python3
import sys, os
a = sys.argv[1:]
if a[:1] == ['-c']:
    sys.exit(0)
p = a[a.index('--image_path') + 1]
head = open(p, 'rb').read(4)
if head not in (b'II*\x00', b'MM\x00*'):
    sys.exit(3)
with open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w') as f:
    f.write('10,10,20,10,20,20,10,20\n')
)";

struct PrefGuard {
    ~PrefGuard()
    {
        Pref(QStringLiteral("cellposePython")).setValue(QVariant());
        Pref(QStringLiteral("cellposeTimeoutSec")).setValue(QVariant());
        Pref(QStringLiteral("cellposeLeaveTerminalOpen")).setValue(QVariant());
    }
};

// The run's output window, while it is up.
QPlainTextEdit* openCellposeTerminal()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("cellpose output") && w->isVisible())
            return qobject_cast<QPlainTextEdit*>(w);
    return nullptr;
}

// Notes each redraw that shows frame F with the outline Cellpose found for it: the stand-in
// segments frame F + 1 only once it sees that note.
struct WatchedImage : SeqImageOffline {
    QString folder;
    std::vector<int64_t> shown;
    explicit WatchedImage(const QString& f) : SeqImageOffline(1), folder(f) {}
    void redrawView(const rectT<double>* r) override
    {
        if (roiList.count() == 1 && roiList.elementAt(0)->elements.count() == currentFrame + 1 &&
            (shown.empty() || shown.back() != currentFrame)) {
            shown.push_back(currentFrame);
            QFile(folder + QStringLiteral("/shown-%1").arg(currentFrame)).open(QIODevice::WriteOnly);
        }
        SeqImageOffline::redrawView(r);
    }
};

} // namespace

TEST(CellposeDialogView, CompleteRunMakesAFollowingRoiAndLeavesNoImageFiles)
{
    // The frames go to the temporary folder, which tests running side by side must not share.
    PrivateTmpDir tmp;
    QTemporaryDir dir;
    const QString stub = dir.filePath(QStringLiteral("python"));
    {
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kCellposeStandIn);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    PrefGuard guard;
    Pref(QStringLiteral("cellposePython")).setValue(stub);
    Pref(QStringLiteral("cellposeTimeoutSec")).setValue(10.0f);

    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 3, 1,
                                [](SeqImageOnDisk* im) {
                                    for (int f = 0; f < 3; ++f)
                                        if (auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0)))
                                            for (int i = 0; i < 40 * 30; ++i)
                                                p[i] = uint16_t(i + f);
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    img.currentFrame = 1;

    const QString folder = cellposeTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QStringList before = QDir(folder).entryList(QStringList{QStringLiteral("*.tif")}, QDir::Files);

    int firstShown = 0, lastShown = 0;
    bool closedByRun = false;
    ASSERT_EQ(cellposeDialog(&img, nullptr,
                             [&](QDialog& d) {
                                 QSpinBox* first = nullptr;
                                 QSpinBox* last = nullptr;
                                 for (QSpinBox* b : d.findChildren<QSpinBox*>())
                                     (first ? last : first) = b;
                                 ASSERT_TRUE(first && last);
                                 firstShown = first->value();
                                 lastShown = last->value();
                                 first->setValue(1);
                                 for (QPushButton* b : d.findChildren<QPushButton*>())
                                     if (b->text() == QStringLiteral("Run"))
                                         b->click();
                                 closedByRun = !d.isVisible();
                                 if (d.isVisible())
                                     d.reject();
                             }),
              0);
    EXPECT_EQ(firstShown, 2);   // the current frame, counted from 1
    EXPECT_EQ(lastShown, 3);
    EXPECT_TRUE(closedByRun);
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(img.currentFrame, 1);
    const QStringList after = QDir(folder).entryList(QStringList{QStringLiteral("*.tif")}, QDir::Files);
    EXPECT_EQ(after, before) << "image files left behind";
    EXPECT_EQ(openCellposeTerminal(), nullptr);  // closed with the run
}

// Each frame is shown with its outline as soon as Cellpose is done with it, not when the whole
// run ends; the output window, kept by "cellposeLeaveTerminalOpen", shows what was run and said.
TEST(CellposeDialogView, EachFrameShowsItsOutlinesAsItIsDoneAndTheOutputWindowStays)
{
    // The frames go to the temporary folder, which tests running side by side must not share.
    PrivateTmpDir tmp;
    QTemporaryDir dir;
    const QByteArray body = QStringLiteral(
                                "import sys, os, time\n"
                                "a = sys.argv[1:]\n"
                                "if a[:1] == ['-c']:\n"
                                "    sys.exit(0)\n"
                                "p = a[a.index('--image_path') + 1]\n"
                                "calls = '%1/calls'\n"
                                "n = len(open(calls).read()) if os.path.exists(calls) else 0\n"
                                "open(calls, 'a').write('x')\n"
                                "if n > 0:\n"
                                "    for i in range(1000):\n"
                                "        if os.path.exists('%1/shown-%d' % (n - 1)):\n"
                                "            break\n"
                                "        time.sleep(0.02)\n"
                                "    else:\n"
                                "        sys.exit(4)\n"
                                "print('segmented frame %d' % n)\n"
                                "with open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w') as f:\n"
                                "    f.write('%d,10,%d,10,%d,20,%d,20\\n' % (10 + n, 20 + n, 20 + n, 10 + n))\n")
                                .arg(dir.path())
                                .toUtf8();
    const QString stub = writeCellposeStandIn(dir.path(), QStringLiteral("python"), body);
    PrefGuard guard;
    Pref(QStringLiteral("cellposePython")).setValue(stub);
    Pref(QStringLiteral("cellposeTimeoutSec")).setValue(30.0f);
    Pref(QStringLiteral("cellposeLeaveTerminalOpen")).setValue(true);

    WatchedImage img(dir.path());
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 3, 1, [](SeqImageOnDisk*) { return statusT(0); },
                                nullptr, 0),
              0);
    img.currentFrame = 2;
    ASSERT_EQ(cellposeDialog(&img, nullptr,
                             [&](QDialog& d) {
                                 for (QSpinBox* b : d.findChildren<QSpinBox*>())
                                     if (b->value() == 3 && b != d.findChildren<QSpinBox*>().back())
                                         b->setValue(1);
                                 for (QPushButton* b : d.findChildren<QPushButton*>())
                                     if (b->text() == QStringLiteral("Run"))
                                         b->click();
                                 if (d.isVisible())
                                     d.reject();
                             }),
              0);
    EXPECT_EQ(img.shown, (std::vector<int64_t>{0, 1, 2}));
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(img.roiList.elementAt(0)->elements.count(), 3);
    EXPECT_EQ(img.currentFrame, 2);  // the frame shown before the run
    QPlainTextEdit* terminal = openCellposeTerminal();
    ASSERT_NE(terminal, nullptr);
    const QString text = terminal->toPlainText();
    EXPECT_TRUE(text.contains(stub + QStringLiteral(" -m cellpose --image_path "))) << text.toStdString();
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(text.contains(QStringLiteral("segmented frame %1").arg(n))) << text.toStdString();
    terminal->close();
}
