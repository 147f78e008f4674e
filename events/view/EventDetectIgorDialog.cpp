#include "events/view/EventDetectIgorDialog.h"
#include "ui/manualHelp.h"

#include "events/eventDetect.h"
#include "events/eventDetectRec.h"
#include "events/eventDetectExport.h"
#include "scripting/igorText.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

EventDetectIgorDialog::Runner& igorDialogRunner()
{
    static EventDetectIgorDialog::Runner runner;
    return runner;
}

// A measure's row: its switch, bin width and bin count, by tag, and where they live.
struct IgorMeasureRow {
    const char* title;
    int on, width, count;
    uint16_t EventDetectIgorSettings::*flag;
    float EventDetectIgorSettings::*binWidth;
    int32_t EventDetectIgorSettings::*binCount;
};

const IgorMeasureRow kIgorRows[] = {
    {"peak", 6, 10, 15, &EventDetectIgorSettings::peakOn, &EventDetectIgorSettings::peakBinWidth,
     &EventDetectIgorSettings::peakBinCount},
    {"open time", 7, 13, 16, &EventDetectIgorSettings::openTimeOn, &EventDetectIgorSettings::openTimeBinWidth,
     &EventDetectIgorSettings::openTimeBinCount},
    {"close time", 8, 14, 17, &EventDetectIgorSettings::closeTimeOn, &EventDetectIgorSettings::closeTimeBinWidth,
     &EventDetectIgorSettings::closeTimeBinCount},
    {"slope", 18, 19, 20, &EventDetectIgorSettings::slopeOn, &EventDetectIgorSettings::slopeBinWidth,
     &EventDetectIgorSettings::slopeBinCount},
    {"spare", 23, 24, 25, &EventDetectIgorSettings::spareOn, &EventDetectIgorSettings::spareBinWidth,
     &EventDetectIgorSettings::spareBinCount},
    {"baseline", 26, 27, 28, &EventDetectIgorSettings::baseOn, &EventDetectIgorSettings::baseBinWidth,
     &EventDetectIgorSettings::baseBinCount},
    {"max amplitude", 100, 101, 103, &EventDetectIgorSettings::maxAmpOn, &EventDetectIgorSettings::maxAmpBinWidth,
     &EventDetectIgorSettings::maxAmpBinCount},
};

// The settings record is packed: its 4-byte fields may sit at any even address, so a field
// reached through a member pointer is copied rather than loaded or stored in place.
template <class T>
T packedField(const EventDetectIgorSettings& s, T EventDetectIgorSettings::*field)
{
    T v;
    std::memcpy(&v, &(s.*field), sizeof v);
    return v;
}

template <class T>
void setPackedField(EventDetectIgorSettings& s, T EventDetectIgorSettings::*field, T v)
{
    std::memcpy(&(s.*field), &v, sizeof v);
}

// A count as typed: the whole number it starts with ("20.5" is 20 bins, not a number that is
// none), 0 for text that starts with none.
int32_t typedCount(const QString& text)
{
    const QByteArray t = text.trimmed().toLatin1();
    errno = 0;
    const long long v = std::strtoll(t.constData(), nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

} // namespace

EventDetectIgorDialog::EventDetectIgorDialog(const EventDetect& detector, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Send detected events to Igor Pro"));
    const EventDetectIgorSettings& s = eventDetectIgorSettings();
    auto* grid = new QGridLayout(this);
    const QString unit = detector.valueUnit();
    const std::map<int, QString> unitTexts = {
        {29, unit}, {30, unit}, {102, unit}, {21, unit + QStringLiteral("/msec")},
        {34, QString::asprintf("%g [sec]", double(detector.pulseCountWindowMsec) / 1000.0)}};
    const std::map<int, int> unitOfRow = {{6, 29}, {18, 21}, {26, 30}, {100, 102}};
    int row = 0;
    for (const IgorMeasureRow& r : kIgorRows) {
        auto* on = new QCheckBox(QString::fromLatin1(r.title));
        on->setChecked(packedField(s, r.flag) != 0);
        auto* width = new QLineEdit(QString::asprintf("%g", double(packedField(s, r.binWidth))));
        auto* count = new QLineEdit(QString::number(packedField(s, r.binCount)));
        controls_[r.on] = on;
        controls_[r.width] = width;
        controls_[r.count] = count;
        grid->addWidget(on, row, 0);
        grid->addWidget(width, row, 2);
        grid->addWidget(count, row, 3);
        if (auto u = unitOfRow.find(r.on); u != unitOfRow.end()) {
            auto* l = new QLabel(unitTexts.at(u->second));
            controls_[u->second] = l;
            grid->addWidget(l, row, 1);
        }
        ++row;
    }
    // The spare row is not used by the export: off, disabled, its numbers hidden.
    static_cast<QCheckBox*>(controls_[23])->setChecked(false);
    controls_[23]->setEnabled(false);
    for (int tag : {24, 25})
        controls_[tag]->hide();
    auto* pulses = new QCheckBox(QStringLiteral("pulse count"));
    pulses->setChecked(s.pulseCountOn != 0);
    controls_[33] = pulses;
    grid->addWidget(pulses, row, 0);
    controls_[34] = new QLabel(unitTexts.at(34));
    grid->addWidget(controls_[34], row++, 1);
    auto* histogram = new QCheckBox(QStringLiteral("histogram"));
    histogram->setChecked(s.histogramOn != 0);
    auto* gauss = new QCheckBox(QStringLiteral("Gaussian fit"));
    gauss->setChecked(s.gaussFitOn != 0);
    auto* byWidth = new QRadioButton(QStringLiteral("bin width"));
    auto* byCount = new QRadioButton(QStringLiteral("bin count"));
    (s.binByWidth ? byWidth : byCount)->setChecked(true);
    controls_[5] = histogram;
    controls_[22] = gauss;
    controls_[9] = byWidth;
    controls_[11] = byCount;
    grid->addWidget(histogram, row, 0);
    grid->addWidget(gauss, row, 1);
    grid->addWidget(byWidth, row, 2);
    grid->addWidget(byCount, row++, 3);
    connect(histogram, &QCheckBox::toggled, this, [this] { enableBins(); });
    auto* units = new QComboBox;
    const char* names[] = {"ps", "ns", "us", "ms", "s", "min", "h", "d"};
    for (int code = -4; code <= 3; ++code)
        units->addItem(QString::fromLatin1(names[code + 4]), code);
    units->setCurrentIndex(std::max(0, units->findData(int(s.timeUnitCode))));
    controls_[110] = units;
    grid->addWidget(new QLabel(QStringLiteral("time unit")), row, 0);
    grid->addWidget(units, row++, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    addManualHelpButton(buttons, QStringLiteral("electrophysiology.html#eventdetectSendToIgor"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, row, 0, 1, 4);
    // Each control answers to its item number, as the dialog's items do.
    for (const auto& [tag, widget] : controls_)
        widget->setProperty("tag", qlonglong(tag));
    enableBins();
}

QWidget* EventDetectIgorDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}

void EventDetectIgorDialog::enableBins()
{
    const bool on = static_cast<QCheckBox*>(controls_.at(5))->isChecked();
    for (int tag : {22, 9, 11})
        controls_.at(tag)->setEnabled(on);
}

void EventDetectIgorDialog::apply() const
{
    EventDetectIgorSettings& s = eventDetectIgorSettings();
    const auto checked = [this](int tag) { return uint16_t(static_cast<QCheckBox*>(controls_.at(tag))->isChecked()); };
    const auto text = [this](int tag) { return static_cast<QLineEdit*>(controls_.at(tag))->text(); };
    for (const IgorMeasureRow& r : kIgorRows) {
        setPackedField(s, r.flag, checked(r.on));
        const float w = text(r.width).toFloat();
        setPackedField(s, r.binWidth, w > 0 ? w : 0.0f);   // NaN too becomes 0
        const int32_t c = typedCount(text(r.count));
        setPackedField(s, r.binCount, c < 2 ? int32_t(1) : c);
    }
    s.pulseCountOn = checked(33);
    s.histogramOn = checked(5);
    s.gaussFitOn = checked(22);
    s.binByWidth = static_cast<QRadioButton*>(controls_.at(9))->isChecked() ? 1 : 0;
    s.timeUnitCode = int16_t(static_cast<QComboBox*>(controls_.at(110))->currentData().toInt());
}

void EventDetectIgorDialog::setRunner(Runner runner) { igorDialogRunner() = std::move(runner); }

int EventDetectIgorDialog::run(EventDetect& detector, QWidget* parent)
{
    EventDetectIgorDialog dialog(detector, parent);
    const int result = igorDialogRunner() ? igorDialogRunner()(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return kErrCancel;
    dialog.apply();
    // Every set with events, one after the other, as one Igor Text hand-over; the Log shows what
    // was computed. The first set that fails ends the export.
    IgorHandOverScope handOver(detector.dataName().isEmpty() ? QStringLiteral("detected events")
                                                             : detector.dataName() + QStringLiteral(" events"));
    QString log;
    statusT st = 0;
    for (int s = 0; s < 4 && st == 0; ++s)
        st = eventDetectExportSetToIgor(detector, s, eventDetectIgorSettings(), &log);
    if (!log.isEmpty())
        appendToLog(QStringLiteral("Detected events to Igor Pro (%1)\n").arg(detector.dataName()) + log);
    return int(handOver.end(st));
}
