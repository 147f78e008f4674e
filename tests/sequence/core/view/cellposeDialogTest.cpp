// The Cellpose dialog on a real image: each frame goes to the interpreter as a TIFF file in the
// user's own temporary folder (closed to others) and is removed after; the outlines become a ROI
// that follows the cell; a complete run closes the dialog. A stand-in takes Cellpose's place.

#include "sequence/core/view/CellposeDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"

#include <QDialog>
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
    }
};

} // namespace

TEST(CellposeDialogView, CompleteRunMakesAFollowingRoiAndLeavesNoImageFiles)
{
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
}
