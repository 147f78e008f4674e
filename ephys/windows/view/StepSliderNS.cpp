#include "ephys/windows/view/StepSliderNS.h"

#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"

#include <QSignalBlocker>

#include <algorithm>

StepSliderNS::StepSliderNS(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void StepSliderNS::takeIntValueFrom(QWidget* sender)
{
    if (!sender)
        return;
    const int64_t given = QVControl::intVal(sender);
    const int64_t step = stepperUpward_ && sender == stepper_ ? -given : given;
    // Summed wide: a step near the int limits must clamp, not wrap.
    const int64_t v = std::clamp<int64_t>(int64_t(value()) + step, minimum(), maximum());
    {
        // The stepper's return to 0 is no step of its own.
        const QSignalBlocker quiet(sender);
        QVControl::setIntVal(sender, 0);
    }
    {
        // The own action goes out once, below, whether or not the value moved; the slider's
        // valueChanged would otherwise send it a second time.
        const QSignalBlocker quiet(this);
        setValue(int(v));
    }
    sendControlActionNS(this);
}

void StepSliderNS::setStepper(QAbstractSlider* stepper)
{
    if (stepperConnection_)
        disconnect(stepperConnection_);
    stepper_ = stepper;
    if (stepper)
        stepperConnection_ = connect(stepper, &QAbstractSlider::valueChanged, this, [this, stepper](int v) {
            if (v != 0)
                takeIntValueFrom(stepper);
        });
}
