// The Analyze dialog on a real image: enabled states follow the image and the boxes, the
// background button updates the "ignoring" texts, OK writes the record back and Cancel keeps it,
// and the report goes to the chosen outputs.

#include "SeqImageAnalyzeDialog.h"
#include "SeqImageOffline.h"
#include "wincNS.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void makeDialogImage(SeqImageOffline& img, int channels, int z)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, channels, 1, z, nullptr, nullptr, 0), 0);
    img.roiList.add(Roi(rectT<double>(1, 1, 3, 3)));
}

TEST(SeqImageAnalyzeDialogWindow, enabledStatesFollowImageAndBoxes)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    record.useF2 = true;   // kept although its box is disabled
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    EXPECT_FALSE(d.box(15)->isEnabled());
    EXPECT_TRUE(d.box(15)->isChecked());
    EXPECT_FALSE(d.box(60)->isEnabled());
    EXPECT_TRUE(d.box(9)->isEnabled());
    EXPECT_FALSE(d.box(35)->isEnabled());

    // Every channel off: the statistics go dim.
    d.box(14)->setChecked(false);
    d.box(15)->setChecked(false);
    EXPECT_FALSE(d.box(9)->isEnabled());
    EXPECT_FALSE(d.label(1021)->isEnabled());
    d.box(16)->setChecked(true);
    d.box(4)->setChecked(true);
    EXPECT_TRUE(d.box(35)->isEnabled());
    EXPECT_FALSE(d.box(56)->isEnabled());
    d.box(47)->setChecked(true);
    EXPECT_TRUE(d.box(56)->isEnabled());
}

TEST(SeqImageAnalyzeDialogWindow, ovalRoisAndMultiChannelStack)
{
    SeqImageOffline img;
    makeDialogImage(img, 3, 2);
    img.ovalRois = true;
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    EXPECT_TRUE(d.box(15)->isEnabled());
    EXPECT_TRUE(d.box(58)->isEnabled());
    EXPECT_FALSE(d.box(59)->isEnabled());
    EXPECT_TRUE(d.box(60)->isEnabled());
    EXPECT_FALSE(d.box(24)->isEnabled());
}

TEST(SeqImageAnalyzeDialogWindow, backgroundButtonUpdatesIgnoreTexts)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, [&img] { img.ignoreMaskedPixels = true; });
    EXPECT_EQ(d.label(20)->text(), QStringLiteral("not ignoring masked pixels"));
    d.backgroundButton()->click();
    EXPECT_EQ(d.label(20)->text(), QStringLiteral("ignoring masked pixels"));
    EXPECT_EQ(d.label(19)->text(), QStringLiteral("not ignoring pixels under display range"));
}

TEST(SeqImageAnalyzeDialogWindow, okWritesBackCancelKeeps)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    for (const bool ok : {true, false}) {
        SeqImageAnalyzeParam record;
        SeqImageAnalyzeDialog d(&img, &record, nullptr);
        d.box(10)->setChecked(true);
        d.box(5)->setChecked(false);
        if (ok)
            d.accept();
        else
            d.reject();
        EXPECT_EQ(record.showStdev, ok);
        EXPECT_EQ(record.showRoiBounds, !ok);
    }
}

TEST(SeqImageAnalyzeDialogWindow, allOutputsOffTurnsTheLogOn)
{
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{false, false, false});
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    SeqImageAnalyzeParam record;
    SeqImageAnalyzeDialog d(&img, &record, nullptr);
    EXPECT_TRUE(d.outputBox(0)->isChecked());
    EXPECT_TRUE(seqAnalyzeOutputPrefs(false).log);
}

TEST(SeqImageAnalyzeDialogWindow, noRoiRefusedWithoutDialog)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 1, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(runSeqImageAnalyzeDialog(&img, nullptr, nullptr), kErrMessage);
    EXPECT_EQ(currentErrorText(), QStringLiteral("No ROI is defined. Analyze function works with ROIs."));
}

TEST(SeqImageAnalyzeDialogWindow, reportGoesToTheChosenOutputs)
{
    SeqImageOffline img;
    makeDialogImage(img, 1, 1);
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    struct Case {
        SeqAnalyzeOutputs outputs;
        bool toLog, toClipboard;
    };
    const Case cases[] = {{{true, false, false}, true, false},
                          {{false, false, true}, false, true},
                          {{false, true, false}, false, true},
                          {{false, false, false}, false, false}};
    for (const Case& c : cases) {
        logged.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        setSeqAnalyzeOutputPrefs(c.outputs);
        SeqImageAnalyzeResult res;
        EXPECT_EQ(runSeqImageAnalyzeReport(&img, &res), 0);
        EXPECT_TRUE(res.text.contains(QStringLiteral("F1 mean:")));
        EXPECT_EQ(!logged.isEmpty(), c.toLog);
        EXPECT_EQ(QGuiApplication::clipboard()->text() == res.text, c.toClipboard);
    }
    setLogAppender(nullptr);
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
}

} // namespace
