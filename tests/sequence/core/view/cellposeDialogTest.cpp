// The Cellpose dialog on a real image: each frame goes to the interpreter as a TIFF file in the
// user's own temporary folder (closed to others) and is removed after; the outlines become a ROI
// that follows the cell; a complete run closes the dialog. A stand-in takes Cellpose's place.

#include "sequence/core/view/CellposeDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"
#include "tests/support/cellposeStandIn.h"
#include "tests/support/privateTmpDir.h"

#include "ui/QVControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

namespace {

// Notes the arguments of every segmentation in `<folder>/args` (one line each) and writes one
// square outline beside the image.
QByteArray argumentNotingStandIn(const QString& folder)
{
    return QStringLiteral("import sys, os\n"
                          "a = sys.argv[1:]\n"
                          "if a[:1] == ['-c']:\n"
                          "    sys.exit(0)\n"
                          "open('%1/args', 'a').write(' '.join(a[4:]) + '\\n')\n"
                          "p = a[a.index('--image_path') + 1]\n"
                          "with open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w') as f:\n"
                          "    f.write('10,10,20,10,20,20,10,20\\n')\n")
        .arg(folder)
        .toUtf8();
}

struct AllCellposePrefsGuard : PrefGuard {
    ~AllCellposePrefsGuard()
    {
        for (const char* k : {"cellposeDiameter", "cellposePretrainedModel", "cellposeVerbose", "cellposeMaxDistanceInTrack"})
            Pref(QString::fromLatin1(k)).setValue(QVariant());
    }
};

template <class W>
W* taggedChild(QDialog& d, int tag)
{
    for (W* w : d.findChildren<W*>())
        if (QVControl::tagOf(w) == tag)
            return w;
    return nullptr;
}

QPushButton* buttonTitled(QDialog& d, const QString& title)
{
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Calls `f` at every redraw (the run shows each frame as it is done).
struct RedrawHookedImage : SeqImageOffline {
    std::function<void()> onRedraw;
    RedrawHookedImage() : SeqImageOffline(1) {}
    void redrawView(const rectT<double>* r) override
    {
        if (onRedraw)
            onRedraw();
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
                                 QSpinBox* first = taggedChild<QSpinBox>(d, 5);
                                 QSpinBox* last = taggedChild<QSpinBox>(d, 6);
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
                                "import sys, os, time, tifffile\n"
                                "a = sys.argv[1:]\n"
                                "if a[:1] == ['-c']:\n"
                                "    sys.exit(0)\n"
                                "p = a[a.index('--image_path') + 1]\n"
                                "n = int(tifffile.imread(p).flat[0]) - 100\n"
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
    // Two frames are with Cellpose at once: the stand-in tells them apart by their pixels.
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 3, 1,
                                [](SeqImageOnDisk* im) {
                                    for (int f = 0; f < 3; ++f)
                                        if (auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0)))
                                            std::fill(p, p + 40 * 30, uint16_t(100 + f));
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    img.currentFrame = 2;
    ASSERT_EQ(cellposeDialog(&img, nullptr,
                             [&](QDialog& d) {
                                 taggedChild<QSpinBox>(d, 5)->setValue(1);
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

// The dialog shows Cellpose's settings from the preferences, a change goes to the preference at
// once and from there into the command of the next run, and the settings stay fixed while a
// run goes on.
TEST(CellposeDialogView, SettingsControlsReachTheCommandAndAreFixedDuringARun)
{
    PrivateTmpDir tmp;
    QTemporaryDir dir;
    const QString stub = writeCellposeStandIn(dir.path(), QStringLiteral("python"), argumentNotingStandIn(dir.path()));
    AllCellposePrefsGuard guard;
    Pref(QStringLiteral("cellposePython")).setValue(stub);
    Pref(QStringLiteral("cellposeTimeoutSec")).setValue(10.0f);
    Pref(QStringLiteral("cellposeDiameter")).setValue(QVariant());
    Pref(QStringLiteral("cellposeMaxDistanceInTrack")).setValue(QVariant());

    RedrawHookedImage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 2, 1, [](SeqImageOnDisk*) { return statusT(0); },
                                nullptr, 0),
              0);
    struct Shown {
        int diameter = -1, distance = -1;
        double timeout = -1;
        QString model = QStringLiteral("?");
        bool verbose = true;
    } shown;
    std::vector<bool> enabledDuringRun;
    ASSERT_EQ(cellposeDialog(&img, nullptr,
                             [&](QDialog& d) {
                                 auto* diameter = taggedChild<QSpinBox>(d, 10);
                                 auto* model = taggedChild<QLineEdit>(d, 11);
                                 auto* timeout = taggedChild<QDoubleSpinBox>(d, 12);
                                 auto* distance = taggedChild<QSpinBox>(d, 13);
                                 auto* verbose = taggedChild<QCheckBox>(d, 14);
                                 auto* leaveOpen = taggedChild<QCheckBox>(d, 15);
                                 ASSERT_TRUE(diameter && model && timeout && distance && verbose && leaveOpen);
                                 shown = {diameter->value(), distance->value(), timeout->value(), model->text(),
                                          verbose->isChecked()};
                                 diameter->setValue(17);
                                 model->setText(QStringLiteral("cyto2"));
                                 verbose->setChecked(true);
                                 distance->setValue(7);
                                 img.onRedraw = [&] {
                                     enabledDuringRun.push_back(diameter->isEnabled() || model->isEnabled() ||
                                                                timeout->isEnabled() || distance->isEnabled() ||
                                                                verbose->isEnabled());
                                 };
                                 taggedChild<QSpinBox>(d, 5)->setValue(1);
                                 ASSERT_NE(buttonTitled(d, QStringLiteral("Run")), nullptr);
                                 buttonTitled(d, QStringLiteral("Run"))->click();
                                 img.onRedraw = nullptr;
                                 if (d.isVisible())
                                     d.reject();
                             }),
              0);
    // The defaults as the dialog opened (the time-out as stored), no model, not verbose.
    EXPECT_EQ(shown.diameter, 30);
    EXPECT_EQ(shown.distance, 20);
    EXPECT_DOUBLE_EQ(shown.timeout, 10.0);
    EXPECT_EQ(shown.model, QString());
    EXPECT_FALSE(shown.verbose);
    // What was set went into the preferences and into each frame's command.
    EXPECT_EQ(Pref(QStringLiteral("cellposeDiameter")).value().toInt(), 17);
    EXPECT_EQ(Pref(QStringLiteral("cellposePretrainedModel")).value().toString(), QStringLiteral("cyto2"));
    EXPECT_TRUE(Pref(QStringLiteral("cellposeVerbose")).value().toBool());
    EXPECT_EQ(Pref(QStringLiteral("cellposeMaxDistanceInTrack")).value().toInt(), 7);
    QFile args(dir.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    for (const QString& l : lines)
        EXPECT_EQ(l, QStringLiteral("--save_txt --no_npy --diameter 17 --verbose --pretrained_model cyto2"));
    ASSERT_FALSE(enabledDuringRun.empty());
    for (bool on : enabledDuringRun)
        EXPECT_FALSE(on) << "a setting could be changed during the run";
}

// The dialog opens beside the image window, at its right with the tops even, covering none of it.
TEST(CellposeDialogView, OpensBesideTheImageWindow)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("cells.tif"));
    window.resize(200, 150);
    window.move(40, 60);
    window.show();
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 2, 1, [](SeqImageOnDisk*) { return statusT(0); },
                                nullptr, 0),
              0);
    QRect at, image;
    ASSERT_EQ(cellposeDialog(&img, &window,
                             [&](QDialog& d) {
                                 at = d.frameGeometry();
                                 image = window.frameGeometry();
                                 d.reject();
                             }),
              0);
    EXPECT_FALSE(at.intersects(image)) << "dialog " << at.x() << "," << at.y() << " over the image window";
    EXPECT_GT(at.left(), image.right());
    EXPECT_LE(at.left() - image.right(), 10);
    EXPECT_EQ(at.top(), image.top());
}

// Stop during a run: the dialog stays with the last frame done in view; the frame in view when
// the dialog opened comes back once it closes.
TEST(CellposeDialogView, StoppedRunKeepsTheLastFrameDoneInViewUntilTheDialogCloses)
{
    PrivateTmpDir tmp;
    QTemporaryDir dir;
    const QString stub = writeCellposeStandIn(dir.path(), QStringLiteral("python"), argumentNotingStandIn(dir.path()));
    PrefGuard guard;
    Pref(QStringLiteral("cellposePython")).setValue(stub);
    Pref(QStringLiteral("cellposeTimeoutSec")).setValue(10.0f);

    RedrawHookedImage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 4, 1, [](SeqImageOnDisk*) { return statusT(0); },
                                nullptr, 0),
              0);
    img.currentFrame = 3;
    int64_t inViewAfterStop = -1;
    bool stayedOpen = false;
    ASSERT_EQ(cellposeDialog(&img, nullptr,
                             [&](QDialog& d) {
                                 taggedChild<QSpinBox>(d, 5)->setValue(1);
                                 QPushButton* run = taggedChild<QPushButton>(d, 1);
                                 ASSERT_NE(run, nullptr);
                                 // Stop as soon as the first frame is in view with its outline.
                                 img.onRedraw = [&] {
                                     if (img.roiList.count() == 1 && run->text() == QStringLiteral("Stop"))
                                         run->click();
                                 };
                                 run->click();
                                 img.onRedraw = nullptr;
                                 stayedOpen = d.isVisible();
                                 inViewAfterStop = img.currentFrame;
                                 d.reject();
                             }),
              0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(inViewAfterStop, 0);
    EXPECT_EQ(img.currentFrame, 3);
}
