#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/ControlActionNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/ResponderNS.h"
#include "ephys/windows/view/StepSliderNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/windowFixture.h"

#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Counts the actions it is sent.
class StepActionCounter : public QObject, public ResponderNS {
public:
    int count = 0;
    QObject* lastSender = nullptr;
    bool respondsToAction(std::string_view action) const override { return action == "stepped:"; }
    void performAction(std::string_view, QObject* sender) override
    {
        ++count;
        lastSender = sender;
    }
};

// The stepper's value is added to the slider's (within its range), the stepper goes back to 0
// and the slider's action goes out once per step.
TEST(StepSliderNSTest, takesTheStepAndSendsItsOwnActionOnce)
{
    ApplicationNS::shared();
    StepActionCounter target;
    StepSliderNS slider;
    slider.setRange(1, 10);
    slider.setValue(5);
    setControlActionNS(&slider, "stepped:", &target);
    QScrollBar stepper(Qt::Vertical);
    stepper.setRange(-3, 3);
    slider.setStepper(&stepper);

    struct Case {
        int step, value;   // the stepper's value, the slider's value after it
    } const cases[] = {{1, 6}, {-1, 5}, {3, 8}, {3, 10}, {-3, 7}, {-3, 4}, {-3, 1}, {-1, 1}};
    int sent = 0;
    for (const Case& c : cases) {
        stepper.setValue(c.step);
        ++sent;
        EXPECT_EQ(c.value, slider.value()) << c.step;
        EXPECT_EQ(0, stepper.value());
        EXPECT_EQ(sent, target.count) << "one action per step, also at the range's end";
        EXPECT_EQ(&slider, target.lastSender);
    }
    // Setting the stepper back to 0 is no step.
    stepper.setValue(0);
    EXPECT_EQ(sent, target.count);
    // Unbound, the stepper no longer moves the slider.
    slider.setStepper(nullptr);
    stepper.setValue(1);
    EXPECT_EQ(1, slider.value());
    EXPECT_EQ(sent, target.count);
}

struct SweepSliderTest : adfix::WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        adWindowSettings().autoSaveBackHeader = false;
        adWindowSettings().keepDisplayOnRead = false;
        std::vector<adfix::Packet> packets;
        for (int i = 1; i <= 4; ++i)
            packets.push_back(adfix::rampPacket(QString::asprintf("step%04d", i).toStdString(), 10 * i));
        const QString path = dir.filePath(QStringLiteral("steps.DTA"));
        adfix::writeFile(path, packets);
        window = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(window.get(), &loc));
        auto* c = qobject_cast<AdDialogNS*>(window->controller());
        ASSERT_NE(nullptr, c);
        slider = c->sweepSlider.data();
        ASSERT_NE(nullptr, slider);
        stepper = qobject_cast<QScrollBar*>(slider->stepper());
        ASSERT_NE(nullptr, stepper);
        box = qobject_cast<QSpinBox*>(window->viewWithTag(AdDialog::kTagSweep));
        ASSERT_NE(nullptr, box);
    }
    QTemporaryDir dir;
    std::unique_ptr<AdDialogOffline> window;
    StepSliderNS* slider = nullptr;
    QScrollBar* stepper = nullptr;
    QSpinBox* box = nullptr;
};

// The sweep slider follows the sweep control; its stepper and the slider itself move the
// window through the file, and the sweep control shows where it went.
TEST_F(SweepSliderTest, theStepperAndTheSliderMoveThroughTheSweeps)
{
    EXPECT_EQ(box->minimum(), slider->minimum());
    EXPECT_EQ(box->maximum(), slider->maximum());
    EXPECT_EQ(box->value(), slider->value());
    const int first = box->value();

    // The upper arrow (a scroll bar's single step down, as a click on it gives) is the next
    // sweep, as it points; the lower arrow the sweep before.
    stepper->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(QStringLiteral("step0002"), window->dataIDString());
    EXPECT_EQ(first + 1, box->value());
    EXPECT_EQ(first + 1, slider->value());
    EXPECT_EQ(0, stepper->value());

    stepper->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(QStringLiteral("step0001"), window->dataIDString());
    // At the first sweep a step down stays there.
    stepper->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(QStringLiteral("step0001"), window->dataIDString());

    // A drag released on the last sweep (the slider sends its value when released).
    slider->setValue(slider->maximum());
    EXPECT_EQ(QStringLiteral("step0004"), window->dataIDString());
    EXPECT_EQ(slider->maximum(), box->value());
    // Moving by the box brings the slider along.
    box->setValue(first + 1);
    EXPECT_EQ(QStringLiteral("step0002"), window->dataIDString());
    EXPECT_EQ(first + 1, slider->value());
}

// Hiding the sweep control (a window whose packets cannot be written back) hides the slider
// and its stepper too.
TEST_F(SweepSliderTest, theSliderIsHiddenWithTheSweepControl)
{
    window->show();
    ASSERT_FALSE(window->isControlHidden(AdDialog::kTagSweep));
    EXPECT_TRUE(slider->isVisibleTo(window->window()));
    window->hideControl(AdDialog::kTagSweep);
    EXPECT_FALSE(slider->isVisibleTo(window->window()));
    EXPECT_FALSE(stepper->isVisibleTo(window->window()));
    window->unhideControl(AdDialog::kTagSweep);
    EXPECT_TRUE(slider->isVisibleTo(window->window()));
}

} // namespace
