// The tracer's filter dialogs as the user meets them: typed into and clicked, run through the
// installed askers by the filter run functions.
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSubsampleDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the modal dialog once it is shown, then `finish` presses its button by tag.
void onModalDialog(const std::function<void(QDialog*)>& act)
{
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

void press(QDialog* d, const char* tag)
{
    auto* b = d->findChild<QPushButton*>(QString::fromLatin1(tag));
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

void typeInto(QDialog* d, const char* tag, const QString& text)
{
    auto* f = d->findChild<QLineEdit*>(QString::fromLatin1(tag));
    ASSERT_NE(f, nullptr);
    f->selectAll();
    QTest::keyClicks(f, text);
}

class FilterDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws_ = workspaceCreate(nullptr);
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), NS_PIXEL_LUM_U16, 512, 512, 100, 1), 0u);
        *workspaceRoi(ws_) = {{0, 0, 0, 0}, {511, 511, 99, 0}};
        *workspaceProjectedRoi(ws_) = *workspaceRoi(ws_);
        ASSERT_EQ(workspaceSetVoxelSize(ws_, 1, 1, 1), 0u);
        subsampleLocks() = SubsampleLocks{};
        qvNeuronInstallFilterDialogs();
    }
    void TearDown() override
    {
        workspaceStopProjections();
        workspaceSetFilterDialogs(nullptr);
        workspaceFree(ws_);
    }
    _WorkspaceResource* ws_ = nullptr;
};

TEST_F(FilterDialogsTest, SubsampleDialogShowsSizesAndClampsWhatIsTyped)
{
    QvNeuronSubsampleDialog d(nullptr, workspaceVolume(ws_));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.sizeLabel(1016)->text(), "50.0 MB (52,428,800)");
    EXPECT_EQ(d.field(1010)->text(), "512");
    d.field(1010)->selectAll();
    QTest::keyClicks(d.field(1010), "600");
    EXPECT_EQ(d.field(1010)->text(), "512");
    EXPECT_DOUBLE_EQ(d.record().percent[0], 100.0);
    QTest::mouseClick(d.lockXYBox(), Qt::LeftButton);
    d.field(1013)->selectAll();
    QTest::keyClicks(d.field(1013), "50");
    EXPECT_EQ(d.field(1011)->text(), "50.00");
    EXPECT_EQ(d.field(1010)->text(), "256");
    EXPECT_EQ(d.field(1015)->text(), "100.00");
    QTest::mouseClick(d.lockAllBox(), Qt::LeftButton);
    EXPECT_FALSE(d.lockXYBox()->isEnabled());
}

TEST_F(FilterDialogsTest, SubsampleCommandRunsThroughTheDialog)
{
    onModalDialog([](QDialog* d) {
        typeInto(d, "1015", "50");
        press(d, "1");
    });
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceVolume(ws_)->length, 50u);
    EXPECT_EQ(workspaceVolume(ws_)->width, 512u);
    // Cancel leaves the volume.
    onModalDialog([](QDialog* d) {
        typeInto(d, "1011", "10");
        press(d, "2");
    });
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    EXPECT_EQ(workspaceVolume(ws_)->width, 512u);
}

TEST_F(FilterDialogsTest, CancelledSubsampleDialogLeavesTheResultUnset)
{
    onModalDialog([](QDialog* d) {
        typeInto(d, "1011", "50");
        press(d, "2");
    });
    double result[3] = {7, 7, 7};
    EXPECT_EQ(subsampleDialogRun(nullptr, workspaceVolume(ws_), result), 0);
    EXPECT_EQ(result[0], -1.0);
    EXPECT_EQ(result[2], -1.0);
}

TEST_F(FilterDialogsTest, BrightnessTextIsClampedAndMovesItsSlider)
{
    QvNeuronBrightnessContrastDialog d(nullptr);
    d.field(1126)->selectAll();
    QTest::keyClicks(d.field(1126), "150");
    EXPECT_EQ(d.field(1126)->text(), "100");
    EXPECT_EQ(d.slider(1151)->value(), 200);
    d.slider(1152)->setValue(50);
    EXPECT_EQ(d.field(1153)->text(), "-50");
    EXPECT_DOUBLE_EQ(d.record().contrast, -0.5);
}

TEST_F(FilterDialogsTest, DynamicRangeCommandOrdersTheBounds)
{
    ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), NS_PIXEL_LUM_U8, 8, 8, 2, 1), 0u);
    *workspaceProjectedRoi(ws_) = {{0, 0, 0, 0}, {7, 7, 1, 0}};
    onModalDialog([](QDialog* d) {
        typeInto(d, "1154", "200");
        typeInto(d, "1156", "50");
        press(d, "1");
    });
    EXPECT_EQ(workspaceRunDynamicRange(nullptr, ws_), 0u);
    EXPECT_FLOAT_EQ(ws_->rangeMin, 50.0f);
    EXPECT_FLOAT_EQ(ws_->rangeMax, 200.0f);
}

}   // namespace
