// The background dialog's window: opened by the panel's background control, its rows show and
// edit the eight backgrounds, Take takes them through the simulated camera, Cancel brings the
// settings back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "acquisition/view/BioImageDialogWindow.h"
#include "acquisition/view/CameraPanelDialogs.h"
#include "acquisition/SimulatedCamera.h"
#include "ui/SlideTextEditNS.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "app/prefs/prefRecords.h"

#include <memory>

namespace {

const char* const kTitle = "Background images";

class BackgroundWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        installCameraPanelWindows();
        installCameraPanelDialogs();
        p0 = std::make_unique<BioImageDialog>(0);
        p0->fullImage.setBackEnd(&cam);
        ASSERT_EQ(p0->fullImage.setGeometry(12, 6, 2, 1, 1, 1), 0);
    }
    void TearDown() override
    {
        p0.reset();
        BioImageDialog::windowFactory() = nullptr;
        BioImageDialog::backgroundDialog() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
    static bool visible(int64_t tag)
    {
        QWidget* w = modalSteps::control(kTitle, tag);
        return w && w->isVisible();
    }
    // Types a value into a field and ends the edit, as Return does after typing.
    static bool typeInto(int64_t tag, const QString& value)
    {
        auto* f = qobject_cast<SlideTextEditNS*>(modalSteps::control(kTitle, tag));
        if (!f)
            return false;
        f->setText(value);
        f->emitAction();
        return true;
    }
    static QString text(int64_t tag)
    {
        QWidget* w = modalSteps::control(kTitle, tag);
        if (auto* f = qobject_cast<QLineEdit*>(w))
            return f->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        return QStringLiteral("<none>");
    }
    SimulatedCamera cam;
    std::unique_ptr<BioImageDialog> p0;
};

TEST_F(BackgroundWindow, RowsEditTheBackgroundsAndCancelBringsThemBack)
{
    p0->backgroundFlags[0] = true;
    p0->backgrounds[0].binX = 2;
    p0->backgrounds[0].binY = 1;
    p0->backgrounds[0].exposureCount = 40;
    const int32_t openingExposure = p0->backgrounds[1].exposureCount;
    bool firstRow = false, hiddenRow = false, editedRow = false;
    modalSteps::run({
        [&] {
            if (!modalSteps::control(kTitle, 7))
                return false;
            // Row 0 in use shows its settings; row 1 shows only its box.
            firstRow = visible(8) && text(8) == "2" && text(10) == "1" && text(12) == "1" && text(13).isEmpty();
            hiddenRow = !visible(15) && !visible(20) && visible(14);
            return modalSteps::click(kTitle, 14);
        },
        [&] { return visible(15) && typeInto(15, "3"); },
        // A field's action is taken by the item loop after the next input event: the next field
        // is typed into only once the first one's value has arrived, or the loop would see only
        // the later action (on a loaded machine the timer can tick twice before the loop runs).
        [&, ticks = 0]() mutable {
            if (p0->backgrounds[1].binX != 3 && ++ticks < 400)
                return false;
            return typeInto(18, "25");
        },
        [&, ticks = 0]() mutable {
            editedRow = p0->backgroundFlags[1] && p0->backgrounds[1].binX == 3 && p0->backgrounds[1].exposureCount == 25;
            if (!editedRow && ++ticks < 400)
                return false;
            return modalSteps::click(kTitle, 2);
        },
    });
    EXPECT_TRUE(p0->action(78));
    EXPECT_TRUE(firstRow);
    EXPECT_TRUE(hiddenRow);
    EXPECT_TRUE(editedRow);
    // Cancel: the settings are those of the opening.
    EXPECT_FALSE(p0->backgroundFlags[1]);
    EXPECT_EQ(p0->backgrounds[1].binX, 1);
    EXPECT_EQ(p0->backgrounds[1].exposureCount, openingExposure);
    EXPECT_TRUE(p0->backgroundFlags[0]);
    EXPECT_EQ(p0->backgrounds[0].exposureCount, 40);

    // OK keeps the changes.
    modalSteps::run({
        [&] { return modalSteps::click(kTitle, 7); },
        [&] { return !visible(8) && modalSteps::click(kTitle, 1); },
    });
    p0->action(78);
    EXPECT_FALSE(p0->backgroundFlags[0]);
}

TEST_F(BackgroundWindow, TakeFillsTheBackgroundAndShowsItsRange)
{
    p0->backgroundFlags[2] = true;
    p0->backgrounds[2].exposureCount = 3;
    QString range;
    modalSteps::run({
        [&] { return modalSteps::click(kTitle, 66); },
        [&] {
            if (text(27).isEmpty())
                return false;
            range = text(27);
            return modalSteps::click(kTitle, 1);
        },
    });
    p0->action(78);
    EXPECT_TRUE(p0->backgroundImages[2].dataLoaded);
    // "min/max/mean" of the taken frame.
    const QStringList parts = range.split('/');
    ASSERT_EQ(parts.size(), 3) << range.toStdString();
    EXPECT_LE(parts[0].toDouble(), parts[2].toDouble());
    EXPECT_LE(parts[2].toDouble(), parts[1].toDouble());
    EXPECT_DOUBLE_EQ(parts[2].toDouble(), std::round(p0->backgroundMeans[2][0] * 10) / 10);
}

} // namespace
