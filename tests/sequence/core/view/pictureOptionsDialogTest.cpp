// The picture-options dialog: boxes follow the record and the rules, Cancel gives the record back,
// OK keeps it, the options box greys with "simply as in window", and the preview's fitting.
#include <gtest/gtest.h>

#include "sequence/core/view/PictureOptionsDialog.h"
#include "core/pref.h"

#include <QCheckBox>
#include <QGroupBox>

namespace {

SeqPictureImageFacts pictDialogFacts()
{
    SeqPictureImageFacts f;
    f.hasImage = true;
    f.isSequence = true;
    f.hasRois = false;
    f.binnedFramePixels = 100;
    f.channelsShown = 2;
    f.plotWindowVisible[0] = true;
    return f;
}

// The dialog's switch of "simply as in window", found as a user finds it, by its title.
QCheckBox* pictSimplySwitch(const PictureOptionsDialog& d)
{
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
        if (b->text() == QStringLiteral("Simply as in window"))
            return b;
    return nullptr;
}

} // namespace

TEST(PictureOptionsDialog, boxesFollowTheRulesAndCancelRestores)
{
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(false);
    SeqPictureOptions r = seqPictureOptionsDefault();
    const SeqPictureOptions before = r;
    PictureOptionsDialog d(&r, pictDialogFacts(), nullptr);
    EXPECT_TRUE(d.box(5)->isChecked());
    EXPECT_FALSE(d.box(7)->isEnabled());  // no ROIs
    EXPECT_TRUE(d.box(7)->isChecked());
    EXPECT_TRUE(d.box(13)->isEnabled());  // raw1 window shown
    EXPECT_FALSE(d.box(14)->isEnabled());
    d.box(17)->click();
    EXPECT_FALSE(d.box(5)->isChecked());
    EXPECT_TRUE(d.box(17)->isChecked());
    d.box(8)->click();
    EXPECT_FALSE(d.box(17)->isEnabled());
    EXPECT_FALSE(d.box(17)->isChecked());
    d.box(9)->click();  // first plane off: the second stays on
    EXPECT_FALSE(d.box(9)->isChecked());
    EXPECT_TRUE(d.box(11)->isChecked());
    d.reject();
    EXPECT_EQ(d.status(), 257);
    EXPECT_EQ(r, before);
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(QVariant());
}

TEST(PictureOptionsDialog, okKeepsTheChoicesAndSimplyAsInWindowGreysTheBox)
{
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(false);
    SeqPictureOptions r = seqPictureOptionsDefault();
    {
        PictureOptionsDialog d(&r, pictDialogFacts(), nullptr);
        d.box(13)->click();
        d.accept();
        EXPECT_EQ(d.status(), 0);
        EXPECT_EQ(r[8], 1);
    }
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(true);
    PictureOptionsDialog g(&r, pictDialogFacts(), nullptr);
    EXPECT_FALSE(g.optionsBox()->isEnabled());
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(QVariant());
}

// The dialog's own switch sets "simply as in window": the options box greys at once, and switched
// off it comes back with the choices brought up to date. Cancel gives back the preference with
// the record; OK keeps it.
TEST(PictureOptionsDialog, itsSwitchSetsSimplyAsInWindowOutsideTheBox)
{
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(false);
    SeqPictureOptions r = seqPictureOptionsDefault();
    const SeqPictureOptions before = r;
    {
        PictureOptionsDialog d(&r, pictDialogFacts(), nullptr);
        QCheckBox* simply = pictSimplySwitch(d);
        ASSERT_NE(simply, nullptr);
        EXPECT_FALSE(d.optionsBox()->isAncestorOf(simply));
        EXPECT_FALSE(simply->isChecked());
        simply->click();
        EXPECT_TRUE(Pref(kSeqPictureSimplyAsInWindowKey).getBool(false));
        EXPECT_FALSE(d.optionsBox()->isEnabled());
        EXPECT_TRUE(simply->isEnabled());
        r[1] = 1;   // chosen elsewhere while the box is greyed
        simply->click();
        EXPECT_FALSE(Pref(kSeqPictureSimplyAsInWindowKey).getBool(true));
        EXPECT_TRUE(d.optionsBox()->isEnabled());
        EXPECT_EQ(r[0], 0);
        EXPECT_FALSE(d.box(5)->isChecked());
        EXPECT_TRUE(d.box(6)->isChecked());
        simply->click();
        d.reject();
        EXPECT_EQ(d.status(), 257);
        EXPECT_EQ(r, before);
    }
    EXPECT_FALSE(Pref(kSeqPictureSimplyAsInWindowKey).getBool(true));
    {
        PictureOptionsDialog d(&r, pictDialogFacts(), nullptr);
        QCheckBox* simply = pictSimplySwitch(d);
        ASSERT_NE(simply, nullptr);
        simply->click();
        d.accept();
        EXPECT_EQ(d.status(), 0);
    }
    EXPECT_TRUE(Pref(kSeqPictureSimplyAsInWindowKey).getBool(false));
    PictureOptionsDialog again(&r, pictDialogFacts(), nullptr);
    EXPECT_TRUE(pictSimplySwitch(again) && pictSimplySwitch(again)->isChecked());
    EXPECT_FALSE(again.optionsBox()->isEnabled());
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(QVariant());
}

TEST(PictureOptionsDialog, previewFitsThePictureKeepingItsAspect)
{
    const struct {
        QSize picture;
        QRect bounds, want;
    } cases[] = {
        {QSize(100, 50), QRect(0, 0, 200, 200), QRect(0, 50, 200, 100)},
        {QSize(10, 40), QRect(0, 0, 200, 100), QRect(87, 0, 25, 100)},
        {QSize(0, 40), QRect(0, 0, 200, 100), QRect()},  // a picture of zero size draws nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureOptionsPreview::fittedRect(c.picture, c.bounds), c.want) << c.picture.width();
    PictureOptionsPreview p;
    p.setMinimumSize(0, 0);
    p.resize(64, 48);
    int composed = 0;
    p.picture = [&] {
        ++composed;
        QImage img(8, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        return img;
    };
    const QImage shot = p.grab().toImage();
    EXPECT_EQ(composed, 1);
    EXPECT_EQ(shot.pixelColor(32, 24), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(2, 2).red(), 191);  // square (0, 0) grey
}
