// The parameter dialog of an off-line ratio sequence, reached from the image's option item
// "Average, Bleach, Autofluorescence..." as the user reaches it: OK recomputes the frames or shows
// the stored ones again, Cancel leaves the sequence (and its live crosstalk switch) as it was, a
// baseline sweep of another format is refused.
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "app/BioImageWindow.h"
#include "image/core/frameCorrection.h"
#include "ratio/HighImage.h"
#include "ratio/SweepLoad.h"
#include "ratio/view/HighImageDialog.h"
#include "tests/app/bleachedImage.h"
#include "tests/app/seqPlotChecks.h"
#include "tests/app/whenDialogUp.h"
#include "ui/messageT.h"
#include "core/pref.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Runs `step` once the dialog is up (polled from the event loop).

statusT runHighImageOption(BioImageWindow* w, int64_t tag)
{
    messageT run{31030, tag, 0, nullptr};
    return statusT(w->doCommand(&run));
}

struct HighImageDialogTest : SeqPlotWindowsFixture {
    std::vector<QString> alerts;
    std::function<statusT(bool, std::vector<SweepRef>*)> savedChooser;
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        savedChooser = HighImageDialogForm::sweepChooser();
        setAlertHandler([this](const AlertRequest& r) {
            alerts.push_back(r.text);
            return false;
        });
    }
    void TearDown() override
    {
        HighImageDialogForm::sweepChooser() = savedChooser;
        setAlertHandler(nullptr);
        SeqPlotWindowsFixture::TearDown();
    }
    // A bleaching record of data id `id` written alone into `name`, not opened; its path.
    QString writeRecord(const QString& name, const char* id)
    {
        SeqImageOffline record(1);
        fillBleachedFrames(record, 6);
        record.setDataID(id, false);
        const QString path = dir.filePath(name);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        EXPECT_EQ(appendNativeImagePacket(&record, f), 0);
        return path;
    }
    // The bleaching sequence, `width` pixels wide, opened as File > Open opens it; its window.
    BioImageWindow* openBleached(const QString& name, int width = 6)
    {
        SeqImageOffline made(1);
        fillBleachedFrames(made, width);
        made.setDataID("HD01", false);
        return openNativeImageInWindow(made, dir.filePath(name), true);
    }
    // A record 5 pixels wide ("narrow<n>.dts") and the ratio image of one 6 pixels wide
    // ("wide<n>.dts"), both open; the second's sequence is `hi`.
    struct NarrowAndWide {
        BioImageWindow* narrow = nullptr;
        BioImageWindow* wide = nullptr;
        HighImage* hi = nullptr;
        QString narrowPath, widePath;
    };
    NarrowAndWide openNarrowAndWide(int n)
    {
        NarrowAndWide r;
        r.narrowPath = dir.filePath(QStringLiteral("narrow%1.dts").arg(n));
        r.widePath = dir.filePath(QStringLiteral("wide%1.dts").arg(n));
        r.narrow = openBleached(QFileInfo(r.narrowPath).fileName(), 5);
        r.wide = openBleached(QFileInfo(r.widePath).fileName());
        r.hi = r.wide ? dynamic_cast<HighImage*>(r.wide->image) : nullptr;
        return r;
    }
};

float hdPixel(SeqImageOnDisk* im, int64_t f, int p)
{
    if (im->pixelType == 6)
        return static_cast<const float*>(im->rawDataPtr(f, 0, 0))[p];
    return float(static_cast<const uint16_t*>(im->rawDataPtr(f, 0, 0))[p]);
}

} // namespace

TEST_F(HighImageDialogTest, OkComputesTheBleachCorrectionAndNoneShowsTheStoredFramesAgain)
{
    BioImageWindow* w = openBleached(QStringLiteral("bleach.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->pixelType, 2);
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_EQ(d->form().text(5), QStringLiteral("HD01"));
        EXPECT_TRUE(d->control(48)->isHidden()) << "no 1stLast mode: no ranges";
        d->click(16);   // 1stLast linear
        EXPECT_FALSE(d->control(48)->isHidden());
        d->type(48, 5);   // head range: frames 1-4 (stored 0-3)
        d->type(50, 16);  // tail range: frames 17-20
        d->click(43);     // divide
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(hi->settings.baselineMode, 1);
    EXPECT_EQ(hi->settings.base1stLastSqFr0, 4);
    EXPECT_EQ(hi->settings.base1stLastSqFr1, 15);
    EXPECT_TRUE(hi->settings.divideByBaseline);
    EXPECT_EQ(hi->formatCode, 11u);
    EXPECT_EQ(hi->pixelType, 6);
    for (int64_t f : {0, 9, 19})
        EXPECT_NEAR(hdPixel(hi, f, 23), 1230, 0.7) << "frame " << f;
    EXPECT_TRUE(hi->saveBackHeaderNeeded);
    EXPECT_TRUE(alerts.empty());

    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_TRUE(d->form().isOn(16));
        EXPECT_DOUBLE_EQ(d->form().number(48), 5);
        d->click(15);   // no correction
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(hi->settings.baselineMode, 0);
    EXPECT_EQ(hi->pixelType, 2);
    EXPECT_EQ(hdPixel(hi, 19, 23), std::round(1230 * 0.81f));
}

TEST_F(HighImageDialogTest, CancelLeavesTheSettingsAndPutsTheCrosstalkSwitchBack)
{
    BioImageWindow* w = openBleached(QStringLiteral("cancel.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    const HighImageSettings before = hi->settings;
    bool liveDuringDialog = false;
    Global(QStringLiteral("BioImageCrosstalkEnable")).setValue(true);
    Pref(QStringLiteral("BioImageCaConcCrosstalkParam0")).setValue(QVariant());
    whenModalDialogUp<HighImageDialog>([&liveDuringDialog, hi](HighImageDialog* d) {
        // A one-channel image: nothing to mix, the two-variable layout; the switch off, so no
        // parameter key.
        EXPECT_FALSE(Global(QStringLiteral("BioImageCrosstalkEnable")).value().toBool());
        EXPECT_FALSE(Global(QStringLiteral("BioImageCrosstalk")).value().toBool());
        EXPECT_TRUE(Global(QStringLiteral("BioImageCaConcCrosstalk2var")).value().toBool());
        EXPECT_FALSE(Pref(QStringLiteral("BioImageCaConcCrosstalkParam0")).value().isValid());
        d->click(47);
        d->click(75);
        d->click(36);
        d->type(37, 12.5);
        d->click(199);   // the crosstalk switch acts on the image at once
        liveDuringDialog = hi->correction.unmix;
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(liveDuringDialog);
    EXPECT_FALSE(hi->correction.unmix);
    EXPECT_EQ(hi->settings.baselineMode, before.baselineMode);
    EXPECT_EQ(hi->settings.eachPixel, before.eachPixel);
    EXPECT_EQ(hi->stored.fixedBackgroundOn, false);
    EXPECT_EQ(hi->stored.backgroundValue[0], 0.0);
    EXPECT_EQ(hi->pixelType, 2);
}

TEST_F(HighImageDialogTest, ABaselineSweepOfAnotherFormatIsRefusedAndAMatchingOneIsFitted)
{
    BioImageWindow* narrow = openBleached(QStringLiteral("narrow.dts"), 5);
    ASSERT_NE(narrow, nullptr);
    const QString narrowPath = dir.filePath(QStringLiteral("narrow.dts"));
    BioImageWindow* w = openBleached(QStringLiteral("fit.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    const QString ownPath = dir.filePath(QStringLiteral("fit.dts"));
    std::vector<QString> offered;
    // The panel answers with the other file first, then with the record itself as its own
    // baseline.
    HighImageDialogForm::sweepChooser() = [&](bool several, std::vector<SweepRef>* chosen) {
        EXPECT_FALSE(several);
        // The panel lists only records of the image's binning and channels.
        const HighImageDialogForm::SweepPanelReference r = HighImageDialogForm::sweepPanelReference();
        EXPECT_EQ(r.image, static_cast<SeqImageOnDisk*>(hi));
        EXPECT_EQ(r.refused & (kGeomMissing | kGeomBinning | kGeomChannels), kGeomMissing | kGeomBinning | kGeomChannels);
        chosen->push_back(SweepRef{offered.empty() ? narrowPath : ownPath, 0, QString()});
        offered.push_back(chosen->back().path);
        return statusT(0);
    };
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        d->click(17);   // line fit of a baseline sweep: none chosen yet, so the panel comes
        EXPECT_EQ(d->form().settings.baselineMode, 0) << "the narrow sweep is refused";
        d->click(17);
        EXPECT_EQ(d->form().settings.baselineMode, 4);
        EXPECT_FALSE(d->control(7)->isHidden());
        d->click(43);
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    ASSERT_EQ(offered.size(), size_t(2));
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.front(), QStringLiteral("Data format of narrow.dts is incompatible!"));
    EXPECT_EQ(HighImageDialogForm::sweepPanelReference().image, nullptr) << "nothing served after the choice";
    EXPECT_EQ(hi->settings.baselineMode, 4);
    EXPECT_EQ(hi->sweeps.baseline.sweep.dataId, QStringLiteral("HD01"));
    EXPECT_EQ(hi->baselineFitModel, 4);
    // Its own bleach as the baseline: divided out exactly.
    for (int64_t f : {0, 19})
        EXPECT_NEAR(hdPixel(hi, f, 5), 1050, 0.7) << "frame " << f;
}

TEST_F(HighImageDialogTest, DuplicateDataOpensTheRecordAgainBesideItsWindow)
{
    BioImageWindow* w = openBleached(QStringLiteral("dup.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    hi->settings.baselineMode = 1;
    ASSERT_EQ(hi->recompute(), 0);
    hi->saveBackHeaderNeeded = true;
    ASSERT_EQ(hi->saveBackHeader(), 0);
    const size_t before = ImageDocumentList::shared().documents().size();
    messageT validate{30055, 0, 0, nullptr};
    EXPECT_EQ(w->doCommand(&validate), 0);
    messageT duplicate{30056, 0, 0, nullptr};
    ASSERT_EQ(w->doCommand(&duplicate), 0);
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    auto* copy = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, hi);
    EXPECT_EQ(copy->settings.baselineMode, 1) << "the record's settings, computed again";
    EXPECT_EQ(copy->pixelType, 6);
    BioImageWindow* cw = BioImageWindow::windowFor(copy);
    ASSERT_TRUE(cw && cw->window() && w->window());
    const QRectF a = w->window()->frame(), b = cw->window()->frame();
    EXPECT_DOUBLE_EQ(b.x(), a.x() + 20);
    EXPECT_DOUBLE_EQ(b.y() + b.height(), a.y() + a.height() - 20);
}

TEST_F(HighImageDialogTest, AnotherDataSweepIsReadIntoTheSameWindow)
{
    BioImageWindow* w = openBleached(QStringLiteral("first.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    // A second record, of the same format, in another file.
    const QString otherPath = writeRecord(QStringLiteral("second.dts"), "HD02");
    const size_t docs = ImageDocumentList::shared().documents().size();
    HighImageDialogForm::sweepChooser() = [&](bool, std::vector<SweepRef>* chosen) {
        // Any record may become the data sweep: the panel lists them all.
        EXPECT_EQ(HighImageDialogForm::sweepPanelReference().image, nullptr);
        chosen->push_back(SweepRef{otherPath, 0, QString()});
        return statusT(0);
    };
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_EQ(d->form().text(5), QStringLiteral("HD01"));
        d->click(21);
        EXPECT_EQ(d->form().text(5), QStringLiteral("HD02"));
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), docs) << "the same window";
    EXPECT_EQ(w->image, static_cast<SeqImageOnDisk*>(hi));
    EXPECT_EQ(hi->dataIDString(), QStringLiteral("HD02"));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(HighImageDialogTest, ADataSweepOfAnotherFormatDropsTheBaselineOnceTheUserAgrees)
{
    BioImageWindow* narrow = openBleached(QStringLiteral("narrow5.dts"), 5);
    ASSERT_NE(narrow, nullptr);
    BioImageWindow* w = openBleached(QStringLiteral("wide.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    const QString widePath = dir.filePath(QStringLiteral("wide.dts"));
    // The record is its own baseline (line fit), then a narrower record is chosen as data.
    hi->settings.baselineMode = 4;
    hi->sweeps.baseline.sweep = SweepRef{widePath, 0, QStringLiteral("HD01")};
    HighImageDialogForm::sweepChooser() = [&](bool, std::vector<SweepRef>* chosen) {
        chosen->push_back(SweepRef{dir.filePath(QStringLiteral("narrow5.dts")), 0, QString()});
        return statusT(0);
    };
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_TRUE(d->form().isOn(17));
        d->click(21);
        EXPECT_TRUE(d->form().isOn(15)) << "the baseline went with its format";
        EXPECT_TRUE(d->form().sweeps.baseline.sweep.path.isEmpty());
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    ASSERT_EQ(alerts.size(), size_t(1));
    EXPECT_EQ(alerts[0], QStringLiteral("The format differs from that of Baseline. Cancel Baseline?"));
    EXPECT_EQ(hi->settings.baselineMode, 4) << "Cancel: the sequence as it was";
}

TEST_F(HighImageDialogTest, ADraggedThresholdPreviewsItsMaskUntilReleasedAndNoneOutlivesTheDialog)
{
    BioImageWindow* w = openBleached(QStringLiteral("mask.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    auto maskedCount = [hi] {
        int n = 0;
        for (int64_t i = 0; i < 24; ++i)
            n += hi->mask.planeCount() > 0 && hi->mask.bit(0, i) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(maskedCount(), 0);
    int whileDragged = -1, afterRelease = -1;
    whenModalDialogUp<HighImageDialog>([&](HighImageDialog* d) {
        // Above the display minimum by a whole frame's range: every pixel is at or below it.
        d->form().previewThreshold(67, 1e6, true);
        whileDragged = maskedCount();
        d->form().previewThreshold(67, 1e6, false);
        afterRelease = maskedCount();
        d->form().previewThreshold(67, 1e6, true);
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(whileDragged, 24);
    EXPECT_EQ(afterRelease, 0);
    EXPECT_EQ(maskedCount(), 0) << "Cancel puts the mask back";
}

// Regression: a threshold stepped with its field's arrow went on previewing its mask after the
// button was let go, until the field lost the focus; letting go puts the mask from before back.
TEST_F(HighImageDialogTest, RegressionLettingGoOfAThresholdArrowPutsTheMaskBack)
{
    BioImageWindow* w = openBleached(QStringLiteral("arrow.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    auto maskedCount = [hi] {
        int n = 0;
        for (int64_t i = 0; i < 24; ++i)
            n += hi->mask.planeCount() > 0 && hi->mask.bit(0, i) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(maskedCount(), 0);
    int whilePressed = -1, afterRelease = -1;
    double stepped = 0;
    whenModalDialogUp<HighImageDialog>([&](HighImageDialog* d) {
        auto* e = qobject_cast<QDoubleSpinBox*>(d->control(67));
        QWindow* window = d->windowHandle();
        if (!e || !window) {
            ADD_FAILURE() << "no threshold field or no dialog window";
            d->click(2);
            return;
        }
        // Typed: far above the display minimum, so that a preview masks every pixel.
        d->type(67, 1e6);
        QStyleOptionSpinBox opt;
        opt.initFrom(e);
        opt.subControls = QStyle::SC_All;
        opt.buttonSymbols = e->buttonSymbols();
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        opt.frame = e->hasFrame();
        const QRect up = e->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, e);
        const QPoint at = e->mapTo(d, up.center());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        stepped = e->value();
        whilePressed = maskedCount();
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        afterRelease = maskedCount();
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_GT(stepped, 1e6) << "the arrow stepped the threshold";
    EXPECT_EQ(whilePressed, 24) << "held down, the arrow previews the mask";
    EXPECT_EQ(afterRelease, 0) << "let go, the mask from before is back";
}

// The F0 reference image: switched on without a picture the panel asks for one, which is read on
// OK only (Cancel leaves the reference image as it was); switched off, it is put away on OK.
TEST_F(HighImageDialogTest, TheReferenceImageIsChosenReadOnOkAndPutAwayWhenSwitchedOff)
{
    BioImageWindow* w = openBleached(QStringLiteral("data.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    const QString refPath = writeRecord(QStringLiteral("ref.dts"), "REF7");
    int asked = 0;
    HighImageDialogForm::sweepChooser() = [&](bool several, std::vector<SweepRef>* chosen) {
        EXPECT_FALSE(several);
        EXPECT_EQ(HighImageDialogForm::sweepPanelReference().image, nullptr) << "any record may be the picture";
        ++asked;
        chosen->push_back(SweepRef{refPath, 0, QString()});
        return statusT(0);
    };
    auto referenceLoaded = [hi] {
        SeqImageOffline::RefImage* ref = hi->referenceImageIfMade();
        return ref && ref->dataLoaded;
    };
    struct Case {
        const char* what;
        int okOrCancel;
        bool loadedAfter;
    } cases[] = {{"cancelled", 2, false}, {"kept", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int button = c.okOrCancel;
        whenModalDialogUp<HighImageDialog>([button](HighImageDialog* d) {
            EXPECT_FALSE(d->form().isOn(10));
            d->click(10);
            EXPECT_TRUE(d->form().isOn(10));
            EXPECT_EQ(d->form().text(11), QStringLiteral("REF7"));
            d->click(button);
        });
        (void)runHighImageOption(w, 4036);
        EXPECT_EQ(referenceLoaded(), c.loadedAfter);
    }
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(hi->referenceImageIfMade()->dataIDString(), QStringLiteral("REF7"));

    // The next opening shows it in use; switched off, OK puts it away without asking.
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_TRUE(d->form().isOn(10));
        EXPECT_EQ(d->form().text(11), QStringLiteral("REF7"));
        d->click(10);
        EXPECT_FALSE(d->form().isOn(10));
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(referenceLoaded());
    EXPECT_TRUE(alerts.empty());
}

// Regression: switching the reference image on again after it was put away asks for a picture;
// cancelling that panel turned the switch back off, so the record the reference image still names
// could not be taken back. The switch stays on and OK reads that record in again; a reference
// image that names no record at all leaves the switch off.
TEST_F(HighImageDialogTest, RegressionTheReferenceImagePutAwayComesBackWhenThePanelIsCancelled)
{
    BioImageWindow* w = openBleached(QStringLiteral("data.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    const QString refPath = writeRecord(QStringLiteral("ref.dts"), "REF8");
    bool giveRecord = false;
    int asked = 0;
    HighImageDialogForm::sweepChooser() = [&](bool, std::vector<SweepRef>* chosen) {
        ++asked;
        if (!giveRecord)
            return kErrCancel;
        chosen->push_back(SweepRef{refPath, 0, QString()});
        return statusT(0);
    };
    auto referenceLoaded = [hi] {
        SeqImageOffline::RefImage* ref = hi->referenceImageIfMade();
        return ref && ref->dataLoaded;
    };
    // No record named yet: the cancelled panel leaves the switch off, as there is nothing to use.
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        d->click(10);
        EXPECT_FALSE(d->form().isOn(10));
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(referenceLoaded());

    // Chosen and read on OK, then switched off and put away on OK.
    giveRecord = true;
    for (bool on : {true, false}) {
        whenModalDialogUp<HighImageDialog>([on](HighImageDialog* d) {
            d->click(10);
            EXPECT_EQ(d->form().isOn(10), on);
            d->click(1);
        });
        EXPECT_EQ(runHighImageOption(w, 4036), 0);
        EXPECT_EQ(referenceLoaded(), on);
    }
    EXPECT_EQ(asked, 2);

    // On again: the panel asks; cancelled, the switch stays on and OK reads "ref.dts" in again.
    giveRecord = false;
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_FALSE(d->form().isOn(10));
        d->click(10);
        EXPECT_TRUE(d->form().isOn(10));
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(asked, 3);
    ASSERT_TRUE(referenceLoaded());
    EXPECT_EQ(hi->referenceImageIfMade()->dataIDString(), QStringLiteral("REF8"));
    EXPECT_TRUE(alerts.empty());
}

// Regression: the crosstalk coefficients (edits 200-208) were not among the dialog's controls, so
// the nine values the correction unmixes with could not be typed; and the fourth channel's fixed
// background value (edit 73) was never shown nor written.
TEST_F(HighImageDialogTest, RegressionTheCrosstalkCoefficientsAndTheFourthBackgroundCanBeTyped)
{
    BioImageWindow* w = openBleached(QStringLiteral("crosstalk.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    bool seen = false;
    whenModalDialogUp<HighImageDialog>([&seen, hi](HighImageDialog* d) {
        for (int i = 0; i < 9; ++i) {
            ASSERT_NE(d->control(200 + i), nullptr) << 200 + i;
            d->type(200 + i, 0.25 * (i + 1));
            // Live on the image, as the switch is.
            EXPECT_FLOAT_EQ(hi->stored.crosstalk[i], float(0.25 * (i + 1))) << i;
        }
        d->click(36);   // fixed values
        // One channel: the fourth value has no channel to go to.
        EXPECT_TRUE(d->control(73)->isHidden());
        EXPECT_FALSE(d->control(37)->isHidden());
        seen = true;
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(seen);
    EXPECT_FLOAT_EQ(hi->stored.crosstalk[8], 2.25f);

    // Four channels: the fourth fixed value is shown with the stored one and written back.
    hi->stored.backgroundValue[3] = 3.5;
    const int64_t channels = hi->chanN;
    hi->chanN = 4;
    {
        HighImageDialogForm form(hi);
        form.backgroundSource = 36;
        EXPECT_TRUE(form.isShown(73));
        EXPECT_TRUE(form.isShown(71));
        EXPECT_DOUBLE_EQ(form.number(73), 3.5);
    }
    hi->chanN = channels;
}

// Regression: with the correction off, the coefficient edits showed the image's own values (zeros
// for an image never corrected), so switching the correction on applied zeros instead of the
// coefficients last used, which the preference file keeps.
TEST_F(HighImageDialogTest, RegressionWithTheCorrectionOffTheCoefficientsLastUsedAreOffered)
{
    BioImageWindow* w = openBleached(QStringLiteral("lastused.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    ASSERT_FALSE(hi->correction.unmix);
    // Coefficients 0-7 kept from an earlier image; coefficient 8 never stored, so the image's
    // own is offered for it.
    const double kept[8] = {1.0, 0.12, 0.05, 0.25, 0.87, 0.06, 0.03, 0.5};
    for (int i = 0; i < 8; ++i)
        Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(kept[i]);
    Pref(QStringLiteral("BioImageCaConcCrosstalkParam8")).setValue(QVariant());
    for (float& c : hi->stored.crosstalk)
        c = 0;
    hi->stored.crosstalk[8] = 0.75f;
    bool seen = false;
    whenModalDialogUp<HighImageDialog>([&seen, &kept, hi](HighImageDialog* d) {
        for (int i = 0; i < 9; ++i) {
            const double want = i < 8 ? kept[i] : 0.75;
            EXPECT_DOUBLE_EQ(d->form().number(200 + i), want) << 200 + i;
            auto* box = qobject_cast<QDoubleSpinBox*>(d->control(200 + i));
            ASSERT_NE(box, nullptr) << 200 + i;
            EXPECT_NEAR(box->value(), want, 1e-9) << 200 + i;
            EXPECT_EQ(hi->stored.crosstalk[i], i < 8 ? 0.0f : 0.75f) << "nothing reaches the image yet";
        }
        EXPECT_FALSE(Pref(QStringLiteral("BioImageCaConcCrosstalkParam8")).value().isValid())
            << "the dialog writes no coefficient key with the correction off";
        d->click(199);
        for (int i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(hi->stored.crosstalk[i], float(i < 8 ? kept[i] : 0.75)) << i;
        seen = true;
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(hi->correction.unmix);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(hi->stored.crosstalk[i], float(kept[i])) << i;
    for (int i = 0; i < 9; ++i)
        Pref(QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i)).setValue(QVariant());
}

// Regression: "background frame" (radio 56) set a flag that no correction reads, so OK left the
// background frame unsubtracted; and an image whose background-frame switch was on opened with
// "none" chosen, which OK then left on.
TEST_F(HighImageDialogTest, RegressionTheBackgroundFrameRadioSwitchesTheBackgroundFrame)
{
    BioImageWindow* w = openBleached(QStringLiteral("bgframe.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    hi->stored.fixedBackgroundOn = true;   // fixed values before: the background frame replaces them
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_TRUE(d->form().isOn(36));
        d->click(56);
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(hi->stored.backgroundSwitchB);
    EXPECT_FALSE(hi->stored.fixedBackgroundOn);
    EXPECT_FALSE(hi->backgroundFromLastRoi());
    EXPECT_TRUE(correctionBackgroundSettings(*hi).frameOn) << "the corrections subtract the background frame";

    // Opened again, the dialog shows the background frame; none switches it off.
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_TRUE(d->form().isOn(56));
        EXPECT_FALSE(d->form().isOn(38));
        d->click(38);
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_FALSE(hi->stored.backgroundSwitchB);
    EXPECT_FALSE(correctionBackgroundSettings(*hi).frameOn);

    // A stored image with the switch on (as read from its file) opens with it chosen.
    hi->stored.backgroundSwitchB = true;
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_TRUE(d->form().isOn(56));
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(hi->stored.backgroundSwitchB);
}

// Regression: the dialog's controls carried no item number ("tag"), unlike every other window's
// controls, so nothing that finds a control by its number (as the user's scripted road does)
// reached the coefficients, the background values or OK.
TEST_F(HighImageDialogTest, RegressionEveryControlCarriesItsItemNumber)
{
    BioImageWindow* w = openBleached(QStringLiteral("tags.dts"));
    ASSERT_NE(w, nullptr);
    bool seen = false;
    whenModalDialogUp<HighImageDialog>([&seen](HighImageDialog* d) {
        for (int tag : {1, 2, 5, 16, 36, 48, 71, 73, 199, 200, 204, 208}) {
            QWidget* c = d->control(tag);
            ASSERT_NE(c, nullptr) << tag;
            std::vector<QWidget*> found;
            for (QWidget* k : d->findChildren<QWidget*>())
                if (k->property("tag").isValid() && k->property("tag").toLongLong() == tag)
                    found.push_back(k);
            EXPECT_EQ(found, std::vector<QWidget*>{c}) << tag;
        }
        seen = true;
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(seen);
}

// Regression: the dialog ran as a Qt application-modal dialog, so the image window took no input
// while it was up: the user could neither step to another frame nor look the image over.
TEST_F(HighImageDialogTest, RegressionTheImageWindowStepsFramesWhileTheDialogIsUp)
{
    BioImageWindow* w = openBleached(QStringLiteral("live.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(hi->currentFrame, 0);
    int64_t frameWhileUp = -1;
    WindowNS* imageWindow = w->window();
    ASSERT_NE(imageWindow, nullptr);
    ASSERT_NE(imageWindow->styleMask() & WindowNS::Closable, 0u);
    bool closableWhileUp = true;
    whenModalDialogUp<HighImageDialog>([&frameWhileUp, &closableWhileUp, imageWindow, view, hi](HighImageDialog* d) {
        // Live, but not to be closed from under the dialog.
        closableWhileUp = (imageWindow->styleMask() & WindowNS::Closable) != 0;
        // As the window system delivers a key: to the image window's platform window.
        QTest::keyClick(view->window()->windowHandle(), Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Right);
        flushImageWindowEvents();
        frameWhileUp = hi->currentFrame;
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(frameWhileUp, 2) << "both keys stepped the image";
    EXPECT_FALSE(closableWhileUp);
    EXPECT_NE(imageWindow->styleMask() & WindowNS::Closable, 0u) << "closable again after the dialog";
}

// A file panel or a question that an item runs while the dialog is up is a window of its own:
// it takes its input inside the dialog's session.
TEST_F(HighImageDialogTest, APanelThatAnItemOpensTakesInputInsideTheDialogsSession)
{
    BioImageWindow* w = openBleached(QStringLiteral("panel.dts"));
    ASSERT_NE(w, nullptr);
    bool answered = false;
    HighImageDialogForm::sweepChooser() = [&answered](bool, std::vector<SweepRef>*) {
        QDialog panel;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &panel);
        QObject::connect(cancel, &QPushButton::clicked, &panel, &QDialog::reject);
        QTimer::singleShot(0, cancel, [cancel, &answered] {
            QTest::mouseClick(cancel, Qt::LeftButton);
            answered = !cancel->window()->isVisible();
        });
        // Should the click be kept from the panel, the test fails rather than waits for ever.
        QTimer::singleShot(20000, &panel, &QDialog::reject);
        panel.exec();
        return statusT(257);
    };
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        d->click(21);
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(answered) << "the panel took the click";
}

// Regression: the frame edits of the reference ranges took any frame from 1 to 10^9, so the head
// range could end before its first used frame, the tail range start after its last used frame, or
// either lie beyond the data frames. As they start to change they now take their limits from one
// another and from the data frames.
TEST_F(HighImageDialogTest, RegressionTheFrameEditsKeepTheRangesInsideTheDataFrames)
{
    BioImageWindow* w = openBleached(QStringLiteral("ranges.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->frameCount, 20);
    hi->settings.useHeadRange = true;
    hi->settings.useTailRange = true;
    bool seen = false;
    whenModalDialogUp<HighImageDialog>([&seen](HighImageDialog* d) {
        d->click(16);   // 1stLast linear: the ranges are shown
        struct Case {
            int tag;
            double typed, kept;
            const char* why;
        } cases[] = {
            {48, 6, 6, "the head range ends at frame 6"},
            {68, 9, 6, "the first used frame is at most the head range's end"},
            {68, 0, 1, "and at least the first data frame"},
            {68, 3, 3, "inside"},
            {48, 2, 3, "the head range ends at or after the first used frame"},
            {48, 40, 20, "and at most at the last frame"},
            {69, 15, 15, "the last used frame is 15"},
            {50, 18, 15, "the tail range starts at or before the last used frame"},
            {50, -4, 1, "and at or after the first data frame"},
            {50, 12, 12, "inside"},
            {69, 10, 12, "the last used frame is at or after the tail range's start"},
            {69, 99, 20, "and at most the last frame"},
        };
        for (const Case& c : cases) {
            d->type(c.tag, c.typed);
            EXPECT_DOUBLE_EQ(d->form().number(c.tag), c.kept) << c.tag << ": " << c.why;
        }
        // A step past the last frame stays at it.
        auto* tail = qobject_cast<QDoubleSpinBox*>(d->control(69));
        ASSERT_NE(tail, nullptr);
        tail->stepBy(1);
        EXPECT_DOUBLE_EQ(d->form().number(69), 20);
        seen = true;
        d->click(1);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(hi->settings.base1stLastSqFr0, 19);
    EXPECT_EQ(hi->settings.base1stLastSqOmitHead, 2);
    EXPECT_EQ(hi->settings.base1stLastSqFr1, 11);
    EXPECT_EQ(hi->settings.base1stLastSqOmitTail, 0);

    // Extra frames ahead of the data (a dark and a background frame): the first data frame is 3.
    HighImageDialogForm form(hi);
    form.state.firstDataFrame = 2;
    double lo = 0, hi68 = 0;
    form.setNumber(48, 7);
    ASSERT_TRUE(form.limits(68, &lo, &hi68));
    EXPECT_DOUBLE_EQ(lo, 3);
    EXPECT_DOUBLE_EQ(hi68, 7);
    EXPECT_FALSE(form.limits(20, &lo, &hi68)) << "other edits keep their limits";
}

// Regression: every edit of the dialog stepped by 1, so an arrow step took a crosstalk
// coefficient (0 to 5) from 0.25 to 1.25 and the autofluorescence factor from 1 to 2. The
// coefficients step by hundredths, the factor and the fixed values by decades, frames by 1.
TEST_F(HighImageDialogTest, RegressionEachEditStepsByItsOwnRule)
{
    BioImageWindow* w = openBleached(QStringLiteral("steps.dts"));
    ASSERT_NE(w, nullptr);
    bool seen = false;
    whenModalDialogUp<HighImageDialog>([&seen](HighImageDialog* d) {
        d->click(36);   // fixed values shown
        struct Case {
            int tag;
            double from;
            int steps;
            double to;
        } cases[] = {
            {200, 0.25, 1, 0.26}, {208, 1.0, -3, 0.97}, {20, 1.0, 1, 1.1},  {20, 1.9, 1, 2.0},
            {20, 10, 1, 11},      {20, 2.0, -1, 1.9},   {37, 100, 1, 110},  {37, 900, 1, 1000},
            {27, 5, 2, 7},        {48, 4, 1, 5},        {31, 3, -1, 2},
        };
        for (const Case& c : cases) {
            auto* e = qobject_cast<QDoubleSpinBox*>(d->control(c.tag));
            ASSERT_NE(e, nullptr) << c.tag;
            d->type(c.tag, c.from);
            e->stepBy(c.steps);
            EXPECT_NEAR(e->value(), c.to, 1e-6) << c.tag << " from " << c.from << " by " << c.steps;
        }
        seen = true;
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_TRUE(seen);
}

// Regression: the baseline's "No averaging" button showed only with an averaged list, and its
// averaging text hid outside the fit modes; the button is offered in every fit mode and the text
// always tells whether the baseline is averaged.
TEST_F(HighImageDialogTest, RegressionNoAveragingOfTheBaselineIsOfferedInEveryFitMode)
{
    BioImageWindow* w = openBleached(QStringLiteral("avg.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    HighImageDialogForm form(hi);
    ASSERT_TRUE(form.sweeps.baseline.averaged.empty());
    for (int mode = 0; mode <= 6; ++mode) {
        form.settings.baselineMode = mode;
        const bool fit = mode >= 4;
        EXPECT_EQ(form.isShown(59), fit) << "mode " << mode;
        EXPECT_EQ(form.isShown(57), fit) << "mode " << mode;
        EXPECT_TRUE(form.isShown(58)) << "mode " << mode;
        EXPECT_EQ(form.text(58), QStringLiteral("not averaging"));
    }
}

// Once another data sweep was chosen, the baseline and autofluorescence sweeps were still
// compared with the record shown: one that fits the new data sweep was refused and one that
// does not was taken (and then silently not used).
TEST_F(HighImageDialogTest, RegressionSweepsChosenAfterANewDataSweepAreComparedWithIt)
{
    const NarrowAndWide two = openNarrowAndWide(6);
    ASSERT_NE(two.narrow, nullptr);
    ASSERT_NE(two.hi, nullptr);
    BioImageWindow* narrow = two.narrow;
    BioImageWindow* w = two.wide;
    HighImage* hi = two.hi;
    const QString narrowPath = two.narrowPath, widePath = two.widePath;
    // The panel answers: the narrow record as the data sweep, then the wide one and the narrow
    // one as the baseline; it is told which image its records are compared with.
    std::vector<QString> answers = {narrowPath, widePath, narrowPath};
    std::vector<SeqImageOnDisk*> references;
    std::vector<int64_t> referencePixels;
    HighImageDialogForm::sweepChooser() = [&](bool, std::vector<SweepRef>* chosen) {
        SeqImageOnDisk* reference = HighImageDialogForm::sweepPanelReference().image;
        references.push_back(reference);
        referencePixels.push_back(reference ? reference->pixelsPerFrame() : 0);
        if (answers.empty())
            return statusT(kErrCancel);
        chosen->push_back(SweepRef{answers.front(), 0, QString()});
        answers.erase(answers.begin());
        return statusT(0);
    };
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        d->click(21);
        EXPECT_EQ(d->form().dataSweep.path.right(11), QStringLiteral("narrow6.dts"));
        d->click(17);   // a line fit of a baseline sweep: the wide record does not fit the data
        EXPECT_EQ(d->form().settings.baselineMode, 0);
        d->click(17);   // the narrow one does
        EXPECT_EQ(d->form().settings.baselineMode, 4);
        EXPECT_EQ(d->form().sweeps.baseline.sweep.path.right(11), QStringLiteral("narrow6.dts"));
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    ASSERT_EQ(references.size(), size_t(3));
    EXPECT_EQ(references[0], nullptr) << "any record may become the data sweep";
    ASSERT_NE(references[1], nullptr);
    EXPECT_NE(references[1], static_cast<SeqImageOnDisk*>(hi)) << "the baseline is compared with the new data sweep";
    EXPECT_EQ(referencePixels[1], narrow->image->pixelsPerFrame());
    ASSERT_EQ(alerts.size(), size_t(1));
    EXPECT_EQ(alerts[0], QStringLiteral("Data format of wide6.dts is incompatible!"));
}

// The dialog opened on the sweeps stored with the record even where they no longer fit it: a
// baseline sweep of another format or one that is gone, a fit mode without a baseline, an
// averaged data sweep of another format, an autofluorescence source without its file.
TEST_F(HighImageDialogTest, RegressionTheDialogOpensWithTheSweepsThatStillFitTheRecord)
{
    const NarrowAndWide two = openNarrowAndWide(7);
    ASSERT_NE(two.narrow, nullptr);
    ASSERT_NE(two.hi, nullptr);
    BioImageWindow* w = two.wide;
    HighImage* hi = two.hi;
    const QString narrowPath = two.narrowPath, widePath = two.widePath;
    const QString gone = dir.filePath(QStringLiteral("gone.dts"));
    struct Case {
        const char* name;
        QString baseline, autofl;
        int baselineModeShown;
        int sourceShown;   // the radio on: 26 the autofluorescence sweep, 38 none
    };
    for (const Case& k : {Case{"all fit", widePath, widePath, 4, 26}, Case{"another format", narrowPath, gone, 0, 38},
                          Case{"files gone", gone, QString(), 0, 38}}) {
        SCOPED_TRACE(k.name);
        hi->settings.baselineMode = 4;
        hi->settings.autoflMode = 1;
        hi->sweeps.baseline.sweep = SweepRef{k.baseline, 0, QString()};
        hi->sweeps.autofl.sweep = SweepRef{k.autofl, 0, QString()};
        hi->sweeps.dataAveraged = {SweepRef{widePath, 0, QString()}, SweepRef{narrowPath, 0, QString()}};
        whenModalDialogUp<HighImageDialog>([&k](HighImageDialog* d) {
            EXPECT_EQ(d->form().settings.baselineMode, k.baselineModeShown);
            EXPECT_TRUE(d->form().isOn(k.sourceShown));
            EXPECT_EQ(d->form().sweeps.baseline.sweep.path.isEmpty(), k.baselineModeShown == 0);
            EXPECT_EQ(d->form().sweeps.autofl.sweep.path.isEmpty(), k.sourceShown == 38);
            // Checked without leaving early: the dialog is closed below whatever they find.
            const std::vector<SweepRef>& averaged = d->form().sweeps.dataAveraged;
            EXPECT_EQ(averaged.size(), size_t(1)) << "the narrow record is not averaged";
            if (averaged.size() == 1) {
                EXPECT_EQ(averaged[0].path, d->form().dataSweep.path);
                EXPECT_EQ(averaged[0].dataId, QStringLiteral("HD01"));
            }
            d->click(2);
        });
        EXPECT_EQ(runHighImageOption(w, 4036), 0);
        EXPECT_EQ(hi->settings.baselineMode, 4) << "Cancel leaves the sequence as it was";
        EXPECT_EQ(hi->sweeps.dataAveraged.size(), size_t(2));
    }
    EXPECT_TRUE(alerts.empty()) << "nothing is told";
}

// Regression: every sweep was compared by reading its record whole, so one whose header reads but
// whose frames are cut short counted as missing: the dialog opened with it silently dropped (a fit
// mode falling back to no correction, the autofluorescence source to none) and refused it when
// chosen as "incompatible". A sweep is compared by its header; its frames are the calculation's
// to read, which tells the user when they cannot be.
TEST_F(HighImageDialogTest, RegressionASweepWhoseFramesAreCutIsComparedByItsHeader)
{
    const QString cut = writeRecord(QStringLiteral("cut.dts"), "CUT1");
    {
        QFile f(cut);
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    BioImageWindow* w = openBleached(QStringLiteral("cutdata.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    hi->settings.baselineMode = 4;
    hi->settings.autoflMode = 1;
    hi->sweeps.baseline.sweep = SweepRef{cut, 0, QString()};
    hi->sweeps.autofl.sweep = SweepRef{cut, 0, QString()};
    hi->sweeps.dataAveraged = {SweepRef{cut, 0, QString()}};
    int chosen = 0;
    HighImageDialogForm::sweepChooser() = [&](bool, std::vector<SweepRef>* list) {
        ++chosen;
        list->push_back(SweepRef{cut, 0, QString()});
        return statusT(0);
    };
    whenModalDialogUp<HighImageDialog>([](HighImageDialog* d) {
        EXPECT_EQ(d->form().settings.baselineMode, 4);
        EXPECT_TRUE(d->form().isOn(26));
        EXPECT_EQ(d->form().sweeps.baseline.sweep.dataId, QStringLiteral("CUT1"));
        EXPECT_EQ(d->form().sweeps.autofl.sweep.dataId, QStringLiteral("CUT1"));
        EXPECT_EQ(d->form().sweeps.dataAveraged.size(), size_t(1));
        // Chosen anew as the baseline: taken.
        d->click(13);
        EXPECT_EQ(d->form().sweeps.baseline.sweep.path.right(7), QStringLiteral("cut.dts"));
        // As the data sweep it is read whole, and its frames are not there.
        d->click(21);
        EXPECT_EQ(d->form().dataSweep.path.right(11), QStringLiteral("cutdata.dts"));
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(alerts, (std::vector<QString>{QStringLiteral("File is not valid!")}));
}

// Regression: the dialog opened where the program's general placement put it, at the screen's
// top left over the image it works on; it opens right of the image window, 2 points off its
// edge, their tops even, kept inside the screen.
TEST_F(HighImageDialogTest, RegressionTheDialogOpensRightOfTheImageWindowTopsEven)
{
    BioImageWindow* w = openBleached(QStringLiteral("beside.dts"));
    ASSERT_NE(w, nullptr);
    WindowNS* imageWindow = w->window();
    ASSERT_NE(imageWindow, nullptr);
    // Near the screen's top, so that the dialog's top can be even with the window's.
    placementNS::moveFrameTo(imageWindow, QPoint(12, 36));
    flushImageWindowEvents();
    QRect image, dialog, area;
    whenModalDialogUp<HighImageDialog>([&](HighImageDialog* d) {
        image = placementNS::frameOf(imageWindow);
        dialog = placementNS::frameOf(d);
        area = d->screen()->availableGeometry();
        d->click(2);
    });
    EXPECT_EQ(runHighImageOption(w, 4036), 0);
    ASSERT_FALSE(dialog.isNull());
    ASSERT_EQ(image.topLeft(), QPoint(12, 36));
    ASSERT_LE(image.top() + dialog.height(), area.bottom() + 1) << "room below the window's top";
    // The screen may be too narrow for both side by side: then the dialog keeps to its right edge.
    EXPECT_EQ(dialog.left(), std::min(image.right() + 1 + 2, area.right() + 1 - dialog.width()));
    EXPECT_EQ(dialog.top(), image.top()) << "their tops even";
}

// The controls each background source shows, one row per source (the autofluorescence sweep's
// averaged list empty). Regression: its "No averaging" button (62) showed only with an averaged
// list, unlike the data sweep's and the baseline's; it is offered whenever the autofluorescence
// sweep is the source, as the baseline's is in every fit mode.
TEST_F(HighImageDialogTest, RegressionEachBackgroundSourceShowsItsOwnControls)
{
    BioImageWindow* w = openBleached(QStringLiteral("sources.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->chanN, 1);
    HighImageDialogForm form(hi);
    ASSERT_TRUE(form.sweeps.autofl.averaged.empty());
    struct Row {
        int source;
        std::vector<int> shown; // of the tags below, those shown with this source
    };
    const std::vector<int> tags = {9, 19, 20, 60, 61, 62, 44, 45, 30, 31, 32, 23, 25, 37, 22, 27, 72, 74, 71, 73};
    const std::vector<Row> rows = {
        {38, {}},
        {52, {}},
        {56, {}},
        {36, {25, 37}}, // one channel, no F2 frame: the first value only
        {26, {9, 19, 20, 60, 61, 62, 44, 45}},
        {63, {9, 19, 20, 30, 31, 32, 23}},
    };
    for (const Row& row : rows) {
        form.backgroundSource = row.source;
        for (int tag : tags) {
            const bool expected = std::find(row.shown.begin(), row.shown.end(), tag) != row.shown.end();
            EXPECT_EQ(form.isShown(tag), expected) << "source " << row.source << ", tag " << tag;
        }
        EXPECT_EQ(form.isEnabled(14), row.source == 26 || row.source == 63) << "source " << row.source;
        for (int radio : {38, 52, 56, 36, 26, 63})
            EXPECT_EQ(form.isOn(radio), radio == row.source) << "source " << row.source << ", radio " << radio;
    }
}

// Regression: once the reference image was put away (switched off, then OK) the dialog showed no
// data id beside the switch, though the reference image still names its record and switching it
// on again reads that record back; the id of the record it names is shown, in use or not.
TEST_F(HighImageDialogTest, RegressionThePutAwayReferenceImageStillShowsTheRecordItNames)
{
    BioImageWindow* w = openBleached(QStringLiteral("data.dts"));
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    const QString refPath = writeRecord(QStringLiteral("ref.dts"), "REF9");
    HighImageDialogForm::sweepChooser() = [refPath](bool, std::vector<SweepRef>* chosen) {
        chosen->push_back(SweepRef{refPath, 0, QString()});
        return statusT(0);
    };
    {
        HighImageDialogForm before(hi);
        EXPECT_EQ(before.text(11), QString()) << "no record named yet";
    }
    // On (the record chosen) and OK, then off and OK.
    for (bool on : {true, false}) {
        whenModalDialogUp<HighImageDialog>([on](HighImageDialog* d) {
            d->click(10);
            EXPECT_EQ(d->form().isOn(10), on);
            d->click(1);
        });
        EXPECT_EQ(runHighImageOption(w, 4036), 0);
    }
    ASSERT_NE(hi->referenceImageIfMade(), nullptr);
    ASSERT_FALSE(hi->referenceImageIfMade()->dataLoaded);
    HighImageDialogForm after(hi);
    EXPECT_FALSE(after.isOn(10));
    EXPECT_EQ(after.text(11), QStringLiteral("REF9"));
}
