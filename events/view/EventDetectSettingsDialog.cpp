#include "EventDetectSettingsDialog.h"

#include "eventDetect.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>


namespace {

QDoubleSpinBox* eventSettingsField(double value, int decimals)
{
    auto* f = new QDoubleSpinBox;
    f->setRange(-1e9, 1e9);
    f->setDecimals(decimals);
    f->setValue(value);
    return f;
}

} // namespace

EventDetectSettingsDialog::EventDetectSettingsDialog(EventDetect& detector, QWidget* parent)
    : QDialog(parent), detector_(detector)
{
    setWindowTitle(QStringLiteral("Event Detection"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("threshold")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("shortest event (ms)")), 0, 2);
    for (int s = 0; s < 4; ++s) {
        const EventDetectSet& set = detector.sets[s];
        setOn[s] = new QCheckBox(QStringLiteral("set %1").arg(s + 1));
        setOn[s]->setChecked(set.usesw);
        threshold[s] = eventSettingsField(set.detectThresReal, 4);
        shortest[s] = eventSettingsField(set.leastNecessaryMsec, 3);
        grid->addWidget(setOn[s], s + 1, 0);
        grid->addWidget(threshold[s], s + 1, 1);
        grid->addWidget(shortest[s], s + 1, 2);
    }
    grid->addWidget(new QLabel(QStringLiteral("base line")), 5, 0);
    baselineValue = eventSettingsField(detector.baseline.fixedBaselineVal, 4);
    baselineShown_ = baselineValue->value();
    grid->addWidget(baselineValue, 5, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(buttons);
}

void EventDetectSettingsDialog::apply()
{
    for (int s = 0; s < 4; ++s) {
        EventDetectSet& set = detector_.sets[s];
        set.usesw = setOn[s]->isChecked();
        set.detectThresReal = float(threshold[s]->value());
        set.leastNecessaryMsec = float(shortest[s]->value());
    }
    // A baseline value typed here is a fixed baseline; left as it was, an estimated baseline
    // method chosen elsewhere stays.
    if (baselineValue->value() != baselineShown_) {
        detector_.baseline.baselineMethod = 3;
        detector_.baseline.fixedBaselineVal = baselineValue->value();
    }
    detector_.invalidateResults();
}

statusT runEventDetectSettingsDialog(EventDetect& detector)
{
    EventDetectSettingsDialog dialog(detector);
    if (dialog.exec() != QDialog::Accepted)
        return 257;
    dialog.apply();
    return 0;
}

void installEventDetectSettingsDialog() { EventDetect::setDialogRunner(runEventDetectSettingsDialog); }
