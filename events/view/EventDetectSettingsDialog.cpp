#include "events/view/EventDetectSettingsDialog.h"

#include "events/eventDetect.h"
#include "events/eventDetectResult.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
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
    setWindowTitle(QStringLiteral("Event Detect (%1)").arg(detector.dataName()));
    // What Cancel puts back: settings and events as the detected-events block keeps them.
    eventDetectWriteResult(detector, &opening_);
    openingValid_ = detector.resultsValid;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("threshold")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("shortest event (ms)")), 0, 2);
    for (int s = 0; s < 4; ++s) {
        const EventDetectSet& set = detector.sets[s];
        setOn[s] = new QCheckBox(QStringLiteral("set %1").arg(s + 1));
        setOn[s]->setChecked(set.usesw);
        threshold[s] = eventSettingsField(set.detectThresReal, 4);
        shortest[s] = eventSettingsField(set.leastNecessaryMsec, 3);
        eventCount[s] = new QLabel;
        grid->addWidget(setOn[s], s + 1, 0);
        grid->addWidget(threshold[s], s + 1, 1);
        grid->addWidget(shortest[s], s + 1, 2);
        grid->addWidget(eventCount[s], s + 1, 3);
    }
    grid->addWidget(new QLabel(QStringLiteral("base line")), 5, 0);
    baselineValue = eventSettingsField(detector.baseline.fixedBaselineVal, 4);
    baselineShown_ = baselineValue->value();
    grid->addWidget(baselineValue, 5, 1);
    baselineMethod = new QComboBox;
    for (const char* m : {"moving regression", "moving average", "iterative envelope", "fixed value",
                          "asymmetric least squares", "arPLS"})
        baselineMethod->addItem(QString::fromLatin1(m));
    baselineMethod->setCurrentIndex(std::clamp<int32_t>(detector.baseline.baselineMethod, 0, 5));
    grid->addWidget(baselineMethod, 5, 2);
    wholeData = new QRadioButton(QStringLiteral("whole data"));
    visibleRange = new QRadioButton(QStringLiteral("visible range"));
    (detector.wholeData ? wholeData : visibleRange)->setChecked(true);
    grid->addWidget(wholeData, 6, 0);
    grid->addWidget(visibleRange, 6, 1);
    showMarkers = new QCheckBox(QStringLiteral("peak markers"));
    showSpans = new QCheckBox(QStringLiteral("event spans"));
    showPulseCounts = new QCheckBox(QStringLiteral("pulse counts"));
    showMarkers->setChecked(detector.dispMode & 1);
    showSpans->setChecked(detector.dispMode & 2);
    showPulseCounts->setChecked(detector.dispMode & 4);
    grid->addWidget(showMarkers, 7, 0);
    grid->addWidget(showSpans, 7, 1);
    grid->addWidget(showPulseCounts, 7, 2);
    showCounts();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    detectButton = buttons->addButton(QStringLiteral("Detect"), QDialogButtonBox::ActionRole);
    connect(detectButton, &QPushButton::clicked, this, [this] {
        if (const statusT st = detectNow(); st != 0)
            alertErrorCode(st);
    });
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
        baselineMethod->setCurrentIndex(3);
    } else if (baselineMethod->currentIndex() != std::clamp<int32_t>(detector_.baseline.baselineMethod, 0, 5)) {
        detector_.baseline.baselineMethod = baselineMethod->currentIndex();
    }
    detector_.wholeData = wholeData->isChecked();
    detector_.dispMode = (showMarkers->isChecked() ? 1 : 0) | (showSpans->isChecked() ? 2 : 0) |
                         (showPulseCounts->isChecked() ? 4 : 0);
    detector_.invalidateResults();
}

void EventDetectSettingsDialog::showCounts()
{
    for (int s = 0; s < 4; ++s) {
        const int64_t n = detector_.sets[s].events.count();
        eventCount[s]->setText(n > 0 ? QString::number(n) : QStringLiteral("-"));
    }
}

statusT EventDetectSettingsDialog::detectNow()
{
    apply();
    if (detector_.chan >= std::max<int32_t>(detector_.dataSetCount(), 1))
        return kErrGeneral;
    const int64_t n = detector_.pointCount();
    const int64_t first = detector_.wholeData ? 0 : detector_.firstShownPoint();
    const int64_t last = detector_.wholeData ? n - 1 : detector_.lastShownPoint();
    const statusT st = detector_.detect(first, last, false, true);
    detector_.modified = st == 0;
    detector_.setNeedsRedraw();
    showCounts();
    return st;
}

void EventDetectSettingsDialog::restoreOpening()
{
    // The block was written from this detector: it reads back whole.
    eventDetectReadResult(&detector_, opening_.data(), int64_t(opening_.size()));
    detector_.resultsValid = openingValid_;
    detector_.modified = false;
    detector_.setNeedsRedraw();
}

statusT runEventDetectSettingsDialog(EventDetect& detector, bool multiTrace)
{
    EventDetectSettingsDialog dialog(detector, multiTrace);
    const int result = dialog.exec();
    if (result != QDialog::Accepted && result != EventDetectSettingsDialog::kMultiTraceItem) {
        dialog.restoreOpening();
        return 257;
    }
    dialog.apply();
    return result == QDialog::Accepted ? 0 : EventDetect::kMultiTraceApplied;
}

void installEventDetectSettingsDialog() { EventDetect::setDialogRunner(runEventDetectSettingsDialog); }
