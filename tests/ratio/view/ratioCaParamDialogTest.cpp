// The ratio and [Ca] dialog on the offscreen platform: its controls follow the record, the
// calibration box folds without a conversion, and OK, Cancel and closing answer as they should.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "ratio/view/RatioCaParamDialog.h"
#include "ratio/RatioSettingsArchive.h"
#include "core/pref.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <memory>

namespace {

class DialogImage : public BioImage {
public:
    DialogImage(int64_t channels, int64_t frames) : channels_(channels), frames_(frames) {}
    int64_t channelCount() const override { return channels_; }
    int64_t storedFrameCount() const override { return frames_; }

private:
    int64_t channels_, frames_;
};

class RatioDialog : public ::testing::Test {
protected:
    void SetUp() override { Pref(QLatin1String(kRatioDefaultPrefKey)).setValue(QVariant()); }
};

bool checked(RatioCaParamDialog& d, int tag) { return static_cast<QAbstractButton*>(d.control(tag))->isChecked(); }

} // namespace

TEST_F(RatioDialog, DyeBoxUnfoldsTheCalibrationAndOkKeepsTypedValues)
{
    DialogImage img(2, 10);
    img.ratio.ratioMode = 5;
    RatioCaParamDialog d(&img.ratio);
    d.show();
    EXPECT_TRUE(checked(d, 25));
    EXPECT_FALSE(checked(d, 24));
    EXPECT_TRUE(d.calibrationInside()->isHidden()) << "no conversion: folded";
    d.click(4);
    EXPECT_EQ(img.ratio.calcium, 1);
    EXPECT_TRUE(checked(d, 24));
    EXPECT_FALSE(checked(d, 25));
    EXPECT_FALSE(d.calibrationInside()->isHidden());
    auto* kd = static_cast<QLineEdit*>(d.control(9));
    EXPECT_EQ(kd->text(), QStringLiteral("135.00"));
    kd->setText(QString());
    kd->insert(QStringLiteral("140.5"));
    emit kd->textEdited(kd->text());
    // A click elsewhere keeps the typed text in the field.
    d.click(35);
    EXPECT_EQ(kd->text(), QStringLiteral("140.5"));
    d.click(1);
    EXPECT_EQ(d.status(), 0);
    EXPECT_EQ(img.ratio.fura.Kd, 140.5);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(RatioDialog, RestoreDefaultRewritesTheFields)
{
    DialogImage img(2, 10);
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    RatioCaParamDialog d(&img.ratio);
    auto* kd = static_cast<QLineEdit*>(d.control(9));
    kd->setText(QStringLiteral("999"));
    emit kd->textEdited(kd->text());
    d.click(17);
    EXPECT_EQ(kd->text(), QStringLiteral("135.00"));
}

TEST_F(RatioDialog, CancelAndCloseAnswer257AndF0FieldsFollowTheSource)
{
    DialogImage img(1, 12);
    img.ratio.ratioMode = 1;
    RatioCaParamDialog d(&img.ratio);
    d.show();
    auto* first = static_cast<QSpinBox*>(d.control(39));
    EXPECT_EQ(first->minimum(), 1);
    EXPECT_EQ(first->maximum(), 12);
    EXPECT_FALSE(d.control(62)->isEnabled());
    d.click(60);
    EXPECT_EQ(img.ratio.f0mode, 2);
    EXPECT_TRUE(d.control(62)->isEnabled());
    EXPECT_TRUE(checked(d, 60));
    EXPECT_FALSE(checked(d, 31));
    EXPECT_FALSE(d.control(24)->isEnabled()) << "one channel";
    d.click(2);
    EXPECT_EQ(d.status(), 257);

    RatioCaParamDialog closed(&img.ratio);
    closed.show();
    closed.close();
    EXPECT_EQ(closed.status(), 257);
}

TEST_F(RatioDialog, ModalRunAnswersOk)
{
    DialogImage img(2, 10);
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<RatioCaParamDialog*>(w); d && d->isVisible())
                d->click(1);
    });
    EXPECT_EQ(ratioCaParamDialog(&img.ratio, nullptr), 0);
    EXPECT_EQ(ratioCaParamDialog(nullptr, nullptr), 256);
}

TEST_F(RatioDialog, TextThatIsNotANumberKeepsTheCalibration)
{
    DialogImage img(2, 10);
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    img.ratio.fura.Rmax = 8;
    RatioCaParamDialog d(&img.ratio);
    const std::pair<int, const char*> typed[] = {{11, "abc"}, {12, "inf"}, {15, "nan"}, {9, ""}};
    for (const auto& [tag, text] : typed) {
        auto* e = static_cast<QLineEdit*>(d.control(tag));
        e->setText(QString::fromLatin1(text));
        emit e->textEdited(e->text());
    }
    d.click(1);
    EXPECT_EQ(img.ratio.fura.Rmax, 8);
    EXPECT_EQ(img.ratio.fura.beta, 10);
    EXPECT_EQ(img.ratio.fura.visc, 1);
    EXPECT_EQ(img.ratio.fura.Kd, 135);
}

namespace {

// Lifetime data as far as the dialog asks: that the image has them.
class DialogLifetimes : public FlimPhotonSource {
public:
    bool photonData(qvkernel::PhotonData*) const override { return false; }
    void gate(int32_t* low, int32_t* high) const override { *low = 0, *high = 4095; }
    void gateApplied() override {}
};

} // namespace

// Regression: the ratio buttons sat in a box that was held with the lifetime choice, so an image
// shown as lifetimes could not be given a ratio again in the dialog.
TEST_F(RatioDialog, RegressionTheRatioChoicesStayOfferedWithLifetimes)
{
    DialogImage img(1, 10);
    img.flim = std::make_shared<DialogLifetimes>();
    img.ratio.ratioMode = 6;
    RatioCaParamDialog d(&img.ratio);
    d.show();
    EXPECT_TRUE(checked(d, 100));
    EXPECT_FALSE(d.control(30)->isEnabled());
    for (int tag : {120, 27, 34, 29})
        EXPECT_TRUE(d.control(tag)->isEnabled()) << tag;
    for (int tag : {24, 25})
        EXPECT_FALSE(d.control(tag)->isEnabled()) << tag;
    d.click(27);
    EXPECT_EQ(img.ratio.ratioMode, 1);
    EXPECT_TRUE(checked(d, 27));
    EXPECT_FALSE(checked(d, 100));
    EXPECT_TRUE(d.control(30)->isEnabled());
    d.click(1);
    EXPECT_EQ(d.status(), 0);
}

// Regression: any click but the dye boxes and "restore default" unfolded the calibration box of
// an image without a conversion, its empty rows and held buttons showing.
TEST_F(RatioDialog, RegressionTheCalibrationStaysFoldedUntilADyeIsChosen)
{
    DialogImage img(2, 10);
    img.ratio.ratioMode = 1;
    RatioCaParamDialog d(&img.ratio);
    d.show();
    ASSERT_TRUE(d.calibrationInside()->isHidden());
    for (int tag : {35, 36, 48, 31, 120, 24})
        d.click(tag);
    EXPECT_EQ(img.ratio.ratioMode, 4);
    EXPECT_TRUE(d.calibrationInside()->isHidden()) << "no conversion yet";
    d.click(4);
    EXPECT_FALSE(d.calibrationInside()->isHidden());
    d.click(35);
    EXPECT_FALSE(d.calibrationInside()->isHidden()) << "the dye is still on";
}

// Regression: a calibration field took every number on the way as it was typed, so one emptied
// key by key and then given text that is not a number stored its first digit.
TEST_F(RatioDialog, RegressionAFieldThatIsNotANumberKeepsWhatItShowed)
{
    DialogImage img(2, 10);
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    RatioCaParamDialog d(&img.ratio);
    d.show();
    auto* kd = static_cast<QLineEdit*>(d.control(9));
    ASSERT_EQ(kd->text(), QStringLiteral("135.00"));
    kd->setFocus();
    kd->end(false);
    for (int i = 0; i < 6; ++i)
        kd->backspace(), emit kd->textEdited(kd->text());
    ASSERT_EQ(kd->text(), QString());
    kd->insert(QStringLiteral("x"));
    emit kd->textEdited(kd->text());
    auto* rmax = static_cast<QLineEdit*>(d.control(11));
    rmax->selectAll();
    for (const char* typed : {"8", "8.", "8.5"}) {
        rmax->setText(QString::fromLatin1(typed));
        emit rmax->textEdited(rmax->text());
    }
    d.click(1);
    EXPECT_EQ(img.ratio.fura.Kd, 135) << "the value the field showed";
    EXPECT_EQ(img.ratio.fura.Rmax, 8.5) << "a number typed is taken";
}
