#pragma once
// StepSliderNS: a slider that a stepper moves. The stepper (any control whose value is a step,
// here a scroll bar of -1..1) hands its value over with takeIntValueFrom: the step is added to
// the slider's own value, the stepper goes back to 0, and the slider sends its own action as if
// it had been dragged there. The A/D window's sweep slider is one.

#include <QPointer>
#include <QSlider>

class StepSliderNS : public QSlider {
    Q_OBJECT
public:
    explicit StepSliderNS(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // Own value + the sender's integer value becomes the own value (kept within the range), the
    // sender is set to 0 without sending its action again, then the own action goes out.
    void takeIntValueFrom(QWidget* sender);
    // Makes `stepper` hand each change of its value to takeIntValueFrom; null unbinds.
    void setStepper(QAbstractSlider* stepper);
    QAbstractSlider* stepper() const { return stepper_; }
    // A vertical scroll bar's upper arrow gives -1: with this set, it steps the slider up (+1),
    // as the arrow points.
    void setStepperUpward(bool on) { stepperUpward_ = on; }

private:
    QPointer<QAbstractSlider> stepper_;
    QMetaObject::Connection stepperConnection_;
    bool stepperUpward_ = false;
};
