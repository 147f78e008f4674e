#include "sequence/core/view/BackgroundPrefDialog.h"
#include "ui/manualHelp.h"
#include "core/pref.h"
#include "platform/gui/ModalLoopNS.h"

#include "sequence/core/view/SeqImageRoiDialogs.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString crosstalkKey(int i) { return QStringLiteral("BioImageCaConcCrosstalkParam%1").arg(i); }

// A fixed background field: its arrows, keys and wheel step within 0 and up, where dragging the
// value stops, while a number typed into it (a negative one too) is taken as it is.
class FixedBackgroundField : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    void stepBy(int steps) override
    {
        const double stepped = value() + steps * singleStep();
        if (steps < 0 && stepped < 0)
            setValue(std::max(stepped, std::min(value(), 0.0)));
        else
            QDoubleSpinBox::stepBy(steps);
    }

protected:
    StepEnabled stepEnabled() const override
    {
        StepEnabled on = QDoubleSpinBox::stepEnabled();
        if (value() <= 0)
            on &= ~StepDownEnabled;
        return on;
    }
};

} // namespace

BackgroundPrefDialog::BackgroundPrefDialog(SeqImage* seq, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<SeqBackgroundPrefDialog>(seq))
{
    setWindowTitle(QStringLiteral("Average, Bleach, Autofluorescence"));
    auto* layout = new QVBoxLayout(this);
    const SeqBackgroundPrefDialog::Fields init = model_->initialFields();
    const struct {
        int tag;
        const char* title;
    } modes[] = {{4, "background from the image"}, {5, "last ROI is the background"}, {6, "fixed values"}, {8, "none"}};
    for (const auto& m : modes) {
        auto* r = new QRadioButton(QString::fromLatin1(m.title), this);
        r->setChecked(m.tag == model_->mode());
        controls_[m.tag] = r;
        layout->addWidget(r);
        const int tag = m.tag;
        connect(r, &QRadioButton::toggled, this, [this, tag](bool on) {
            if (on)
                model_->chooseMode(tag);
        });
    }
    auto* form = new QFormLayout;
    auto addField = [&](int tag, const QString& label, double value, bool threshold) {
        auto* f = threshold ? new QDoubleSpinBox(this) : new FixedBackgroundField(this);
        f->setRange(threshold ? 0 : -2147483647.0, 2147483647.0);
        f->setDecimals(threshold ? 0 : 1);
        // A threshold shows its whole part, which OK then keeps: the field would round it.
        f->setValue(threshold ? std::trunc(value) : value);
        f->setVisible(model_->controlShown(tag));
        controls_[tag] = f;
        connect(f, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, tag](double v) { model_->typeValue(tag, v); });
        auto* row = new QHBoxLayout;
        row->addWidget(f);
        if (threshold) {
            // Dragging the slider previews the mask at the threshold; letting go restores it.
            auto* s = new QSlider(Qt::Horizontal, this);
            s->setRange(0, 65535);
            s->setValue(int(std::clamp(value, 0.0, 65535.0)));
            s->setVisible(model_->controlShown(tag));
            sliders_[tag] = s;
            connect(s, &QSlider::sliderMoved, this, [this, tag](int v) { model_->previewThreshold(tag, v, true); });
            connect(s, &QSlider::sliderReleased, this,
                    [this, tag, s] { model_->previewThreshold(tag, s->value(), false); });
            // The slider and the field are one value: a slider moved by a click beside its handle
            // or by the keys sets the field (and with it the threshold), and a number typed into
            // the field moves the slider.
            connect(s, &QSlider::valueChanged, f, [f](int v) {
                if (f->value() != double(v))
                    f->setValue(v);
            });
            connect(f, qOverload<double>(&QDoubleSpinBox::valueChanged), s, [s](double v) {
                const QSignalBlocker quiet(s);
                s->setValue(int(std::clamp(v, 0.0, 65535.0)));
            });
            row->addWidget(s);
        }
        if (model_->controlShown(tag))
            form->addRow(label, row);
        else
            delete row;
    };
    addField(10, QStringLiteral("background ch1"), init.fixed[0], false);
    addField(9, QStringLiteral("background ch2"), init.fixed[1], false);
    addField(17, QStringLiteral("background ch3"), init.fixed[2], false);
    addField(16, QStringLiteral("mask threshold ch1"), init.thresholds[0], true);
    addField(20, QStringLiteral("mask threshold ch2"), init.thresholds[1], true);
    addField(21, QStringLiteral("mask threshold ch3"), init.thresholds[2], true);
    addField(22, QStringLiteral("mask threshold ch4"), init.thresholds[3], true);
    layout->addLayout(form);
    const struct {
        int tag;
        const char* title;
        bool on;
    } boxes[] = {{3, "ignore pixels where the dividing image is under its threshold", init.ignoreDividingUnderThreshold},
                 {13, "ignore pixels under the display range", init.ignoreUnderDisplayRange},
                 {15, "ignore masked pixels", init.ignoreMaskedPixels}};
    for (const auto& b : boxes) {
        auto* c = new QCheckBox(QString::fromLatin1(b.title), this);
        c->setChecked(b.on);
        controls_[b.tag] = c;
        layout->addWidget(c);
    }
    // The crosstalk correction: the switch is the setting "BioImageCrosstalk" and each
    // coefficient the preference "BioImageCaConcCrosstalkParam<i>", which OK hands to the image
    // (the first nine are its unmixing matrix, row by row).
    crosstalkBox_ = new QCheckBox(QStringLiteral("crosstalk correction"), this);
    crosstalkBox_->setChecked(variantBoolValue(Global(QStringLiteral("BioImageCrosstalk")).value()));
    crosstalkBox_->setEnabled(variantBoolValue(Global(QStringLiteral("BioImageCrosstalkEnable")).value()));
    // Items 199 and 200 … 208, as in the ratio images' dialog of the same name.
    crosstalkBox_->setProperty("tag", 199);
    layout->addWidget(crosstalkBox_);
    auto* coefficients = new QGridLayout;
    for (int i = 0; i < kCrosstalkFields; ++i) {
        auto* f = new QDoubleSpinBox(this);
        f->setRange(0, 5);
        f->setDecimals(2);
        f->setSingleStep(0.01);
        f->setAccessibleName(QStringLiteral("crosstalk %1").arg(i + 1));
        f->setProperty("tag", 200 + i);
        // A coefficient never stored offers the image's own, which OK then keeps.
        const QVariant stored = Pref(crosstalkKey(i)).value();
        f->setValue(stored.isValid() ? variantDoubleValue(stored) : double(seq ? seq->stored.crosstalk[i] : 0.0f));
        f->setEnabled(crosstalkBox_->isEnabled() && crosstalkBox_->isChecked());
        connect(f, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [i](double v) { Pref(crosstalkKey(i)).setValue(v); });
        crosstalkFields_[size_t(i)] = f;
        coefficients->addWidget(f, i / 3, i % 3);
    }
    connect(crosstalkBox_, &QCheckBox::toggled, this, [this](bool on) {
        Global(QStringLiteral("BioImageCrosstalk")).setValue(on);
        for (QDoubleSpinBox* f : crosstalkFields_)
            f->setEnabled(on);
    });
    layout->addLayout(coefficients);
    layout->addWidget(makeManualHelpButton(this, QStringLiteral("imaging.html#anchor1092390")), 0, Qt::AlignLeft);
    addRoiDialogButtons(this, layout);
}

BackgroundPrefDialog::~BackgroundPrefDialog() = default;

QWidget* BackgroundPrefDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}
QRadioButton* BackgroundPrefDialog::radio(int tag) const { return qobject_cast<QRadioButton*>(control(tag)); }
QDoubleSpinBox* BackgroundPrefDialog::field(int tag) const { return qobject_cast<QDoubleSpinBox*>(control(tag)); }
QCheckBox* BackgroundPrefDialog::box(int tag) const { return qobject_cast<QCheckBox*>(control(tag)); }
QSlider* BackgroundPrefDialog::slider(int tag) const
{
    const auto it = sliders_.find(tag);
    return it == sliders_.end() ? nullptr : it->second;
}

void BackgroundPrefDialog::done(int r)
{
    if (r == QDialog::Accepted) {
        SeqBackgroundPrefDialog::Fields f;
        const int fixedTags[3] = {10, 9, 17};
        const int thresholdTags[4] = {16, 20, 21, 22};
        for (int i = 0; i < 3; ++i)
            f.fixed[i] = field(fixedTags[i])->value();
        for (int i = 0; i < 4; ++i)
            f.thresholds[i] = float(field(thresholdTags[i])->value());
        f.ignoreDividingUnderThreshold = box(3)->isChecked();
        f.ignoreUnderDisplayRange = box(13)->isChecked();
        f.ignoreMaskedPixels = box(15)->isChecked();
        // The coefficients as the fields show them, also those offered from the image.
        for (int i = 0; i < kCrosstalkFields; ++i)
            Pref(crosstalkKey(i)).setValue(crosstalkFields_[size_t(i)]->value());
        status_ = model_->ok(f);
    } else {
        status_ = model_->cancel();
    }
    QDialog::done(r);
}

statusT runBackgroundPrefDialog(SeqImage* seq, QWidget* parent)
{
    BackgroundPrefDialog d(seq, parent);
    d.exec();
    return d.status();
}

statusT runBackgroundPrefDialog(SeqImage* seq, QWidget* parent, const QList<QWidget*>& liveWindows)
{
    BackgroundPrefDialog dialog(seq, parent);
    // The program's own modal session rather than Qt's: the image window (to step frames, draw
    // a ROI, look at the mask a threshold previews) and the side panel (its display range, which
    // the mask thresholds start from) keep taking input while the dialog is up.
    ModalLoopNS loop(&dialog);
    for (QWidget* w : liveWindows)
        loop.allowWindow(w);
    // No menu command runs under the dialog, and the live windows cannot be closed.
    const ModalSessionGuardNS guard(liveWindows);
    QObject::connect(&dialog, &QDialog::finished, &loop,
                     [&loop](int result) { loop.stop(result == QDialog::Accepted ? 1 : 2); });
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    (void)loop.run();
    // Ended from outside (the program quitting): as Cancel ends it.
    if (dialog.isVisible())
        static_cast<QDialog&>(dialog).reject();
    return dialog.status();
}
