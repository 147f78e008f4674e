#include "events/view/EventDetectSettingsDialog.h"

#include "events/eventDetect.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>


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

EventDetectSettingsDialog::EventDetectSettingsDialog(EventDetect& detector, bool multiTrace, QWidget* parent)
    : QDialog(parent), detector_(detector), multiTrace_(multiTrace),
      channelCount_(std::max<int32_t>(detector.dataSetCount(), 1)),
      chan_(std::clamp<int32_t>(detector.chan, 0, channelCount_ - 1))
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
    multiTraceText = new QLabel(QStringLiteral("multi-trace: one set per channel"));
    multiTraceButton = buttons->addButton(QStringLiteral("Apply to traces"), QDialogButtonBox::ActionRole);
    connect(multiTraceButton, &QPushButton::clicked, this, [this] { done(kMultiTraceItem); });
    multiTraceText->setVisible(multiTrace_);
    multiTraceButton->setVisible(multiTrace_);
    if (multiTrace_) {
        for (int s = 0; s < 4; ++s) {
            if (s >= channelCount_) {
                // A set beyond the data's channels has nothing to detect.
                setOn[s]->setChecked(false);
                for (QWidget* w : {static_cast<QWidget*>(setOn[s]), static_cast<QWidget*>(threshold[s]),
                                   static_cast<QWidget*>(shortest[s])})
                    w->setEnabled(false);
            }
            connect(setOn[s], &QCheckBox::clicked, this, [this, s] {
                chan_ = std::clamp<int32_t>(s, 0, channelCount_ - 1);
                showChannel();
            });
        }
        showChannel();
    }
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(multiTraceText);
    box->addWidget(buttons);
}

void EventDetectSettingsDialog::showChannel()
{
    setOn[0]->setChecked(chan_ == 0);
    if (channelCount_ > 1)
        setOn[1]->setChecked(chan_ == 1);
}

void EventDetectSettingsDialog::apply()
{
    for (int s = 0; s < 4; ++s) {
        EventDetectSet& set = detector_.sets[s];
        set.usesw = setOn[s]->isChecked();
        set.detectThresReal = float(threshold[s]->value());
        set.leastNecessaryMsec = float(shortest[s]->value());
    }
    if (multiTrace_)
        detector_.chan = chan_;
    // A baseline value typed here is a fixed baseline; left as it was, an estimated baseline
    // method chosen elsewhere stays.
    if (baselineValue->value() != baselineShown_) {
        detector_.baseline.baselineMethod = 3;
        detector_.baseline.fixedBaselineVal = baselineValue->value();
    }
    detector_.invalidateResults();
}

statusT runEventDetectSettingsDialog(EventDetect& detector, bool multiTrace)
{
    EventDetectSettingsDialog dialog(detector, multiTrace);
    const int result = dialog.exec();
    if (result != QDialog::Accepted && result != EventDetectSettingsDialog::kMultiTraceItem)
        return 257;
    dialog.apply();
    return result == QDialog::Accepted ? 0 : EventDetect::kMultiTraceApplied;
}

void installEventDetectSettingsDialog() { EventDetect::setDialogRunner(runEventDetectSettingsDialog); }
