// The parameter-file tree: a ticked parent greys its children, some ticked children show the
// parent mixed, unticking gives the children back.
#include <gtest/gtest.h>

#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/view/ParamFileImportDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>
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

// Regression: the ROI parts that an image-parameters entry offers showed their keys ("ROIshape",
// "ROIcolor") in the tree instead of their titles; "ROI shapes" is offered only when the file has
// no entry of every ROI with its shapes (a polygon ROI writes one).
TEST(ParamFileImportDialog, RegressionTheRoiPartsOfTheImageParametersShowTheirTitles)
{
    struct Case {
        const char* what;
        bool polygon;
        QStringList children;
        bool shapesEntry;
    };
    const Case cases[] = {
        {"rectangle ROIs ride in the parameters", false, {"pixel size", "ROI shape", "ROI shapes", "ROI color"}, false},
        {"a polygon ROI has its own entry", true, {"pixel size", "ROI shape", "ROI color"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, 2, 1, nullptr, nullptr, 0), 0);
        img.setDataID("cells", false);
        if (c.polygon) {
            listT<vec2<double>> outline{0, 100};
            for (const vec2<double>& p : {vec2<double>(1, 1), vec2<double>(6, 2), vec2<double>(3, 5)}) {
                ASSERT_EQ(outline.resize(outline.count() + 1), 0);
                outline.data()[outline.count() - 1] = p;
            }
            img.roiList.add(Roi(outline, 0));
        } else {
            img.roiList.add(Roi(rectT<double>(1, 1, 3, 2)));
        }
        const QString path = dir.filePath(QStringLiteral("cells.qvprm"));
        ASSERT_EQ(writeImageParamFile(img, fileT(QUrl::fromLocalFile(path))), 0);
        ExternalPrefFile file;
        ASSERT_EQ(readParamFileForImport(&file, path,
                                         [&img](ExternalPrefFile* pf, bool withPrefs) {
                                             imageExternalParamList(img, pf, withPrefs);
                                         },
                                         true),
                  0);
        ParamFileImportDialog d(&file);
        const QList<QTreeWidgetItem*> params =
            d.tree()->findItems(QStringLiteral("image parameters"), Qt::MatchExactly, 0);
        ASSERT_EQ(params.size(), 1);
        QStringList shown;
        for (int i = 0; i < params.front()->childCount(); ++i)
            shown << params.front()->child(i)->text(0);
        EXPECT_EQ(shown.join(QStringLiteral(", ")).toStdString(), c.children.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(d.tree()->findItems(QStringLiteral("ROI shapes"), Qt::MatchExactly, 0).size(), c.shapesEntry ? 1 : 0);
    }
}
