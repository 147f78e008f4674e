// The parameter-file tree: a ticked parent greys its children, some ticked children show the
// parent mixed, unticking gives the children back.
#include <gtest/gtest.h>

#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/view/ParamFileImportDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

TEST(ParamFileImportDialog, treeTicksFollowTheRules)
{
    ExternalPrefFile f;
    ExternalPrefFile::Param top;
    top.name = "display";
    f.params.push_back(top);
    ExternalPrefFile::Param lut, range;
    lut.name = "lut";
    range.name = "range";
    f.params[0].addChild(lut);
    f.params[0].addChild(range);
    ParamFileImportDialog d(&f);
    QTreeWidgetItem* parent = d.itemOf(&f.params[0]);
    QTreeWidgetItem* child = d.itemOf(&f.params[0].children[0]);
    ASSERT_TRUE(parent && child);
    child->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(f.params[0].children[0].enabled);
    EXPECT_EQ(parent->checkState(0), Qt::PartiallyChecked);
    parent->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(f.params[0].enabled);
    EXPECT_TRUE(child->isDisabled());
    parent->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(child->isDisabled());
    EXPECT_EQ(parent->checkState(0), Qt::PartiallyChecked);
}

// A file read for the import without naming its entries left every top-level entry untitled, so
// the tree dropped them all and the image parameter file could never be imported.
TEST(ParamFileImportDialog, RegressionEntriesReadForTheImportAreNamedByTheImage)
{
    QTemporaryDir dir;
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, 2, 1, nullptr, nullptr, 0), 0);
    img.setDataID("cells", false);
    img.roiList.add(Roi(rectT<double>(1, 1, 3, 2)));
    const QString path = dir.filePath(QStringLiteral("cells.qvprm"));
    ASSERT_EQ(writeImageParamFile(img, fileT(QUrl::fromLocalFile(path))), 0);

    ExternalPrefFile unnamed;
    ASSERT_EQ(readParamFileForImport(&unnamed, path, {}, true), 0);
    EXPECT_TRUE(unnamed.params.empty()) << "nothing to show without names";

    ExternalPrefFile named;
    ASSERT_EQ(readParamFileForImport(&named, path,
                                     [&img](ExternalPrefFile* pf, bool withPrefs) { imageExternalParamList(img, pf, withPrefs); },
                                     true),
              0);
    ASSERT_FALSE(named.params.empty());
    EXPECT_EQ(named.params.front().name, QStringLiteral("image parameters"));
    QStringList children;
    for (const auto& c : named.params.front().children)
        children << c.name;
    EXPECT_TRUE(children.contains(QStringLiteral("ROIshape")));
    EXPECT_TRUE(children.contains(QStringLiteral("ROIcolor")));
}
