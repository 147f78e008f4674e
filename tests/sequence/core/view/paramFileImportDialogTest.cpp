// The parameter-file tree: a ticked parent greys its children, some ticked children show the
// parent mixed, unticking gives the children back.
#include <gtest/gtest.h>

#include "ParamFileImportDialog.h"

#include <QTreeWidget>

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
