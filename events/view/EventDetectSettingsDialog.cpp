#include "events/view/EventDetectSettingsDialog.h"
#include "ui/manualHelp.h"

#include "events/eventDetect.h"
#include "events/eventDetectResult.h"
#include "events/eventDetectInfoModel.h"
#include "events/eventDetectRun.h"
#include "ui/wincNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/messageT.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QScreen>
#include <QScopedValueRollback>
#include <QComboBox>
#include <QRadioButton>
#include <QShortcut>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

// The top-left corner the dialog last applied at, for the life of the process.
const QPoint kNoDialogPosition(-10000, -10000);
QPoint gEventDialogPosition = kNoDialogPosition;

QDoubleSpinBox* eventSettingsField(double value, int decimals)
{
    auto* f = new QDoubleSpinBox;
    f->setRange(-1e9, 1e9);
    f->setDecimals(decimals);
    f->setValue(value);
    return f;
}

// A number field of the dialog: fractional, stepped by decades over the widest range, shown
// with "%g" unless told otherwise.
EventDetectSlideField* eventSlideField(const char* shown = "%g", const char* dragFormat = "%g")
{
    auto* f = new EventDetectSlideField;
    f->configure(false, 0, -134217727.0, 134217727.0, dragFormat);
    f->setShownFormat(shown);
    f->setFixedWidth(80);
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
    // The widths in the detector's millisecond, which is a frame where it counts frames.
    const char* heads[] = {"threshold", "shortest event (%1)", "slope width (%1)", "gap (%1)", "average pre (%1)",
                           "average post (%1)", "max amp width (%1)", "hysteresis", "noise scaled", "events", "colour"};
    // The headings break between their words: each column is as wide as its fields, so that
    // the dialog opens beside the sweep it works on.
    for (int k = 0; k < 11; ++k) {
        QString text = QString::fromLatin1(heads[k]);
        if (text.contains(QLatin1String("%1")))
            text = text.arg(detector.settingTimeName());
        auto* head = new QLabel(text);
        head->setWordWrap(true);
        head->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        grid->addWidget(head, 0, k + 1);
    }
    for (int s = 0; s < 4; ++s) {
        setOn[s] = new QCheckBox(QStringLiteral("set %1").arg(s + 1));
        threshold[s] = eventSlideField();
        shortest[s] = eventSlideField();
        slopeWidth[s] = eventSlideField();
        gap[s] = eventSlideField();
        averagePre[s] = eventSlideField();
        averagePost[s] = eventSlideField();
        maxAmpWidth[s] = eventSlideField();
        hysteresis[s] = new QCheckBox;
        noiseScaled[s] = new QCheckBox;
        eventCount[s] = new QLabel;
        colourWell[s] = new QPushButton;
        colourWell[s]->setFixedWidth(40);
        connect(colourWell[s], &QPushButton::clicked, this, [this, s] { pickColour(s); });
        QWidget* row[] = {setOn[s], threshold[s], shortest[s], slopeWidth[s], gap[s], averagePre[s],
                          averagePost[s], maxAmpWidth[s], hysteresis[s], noiseScaled[s], eventCount[s], colourWell[s]};
        for (int k = 0; k < 12; ++k)
            grid->addWidget(row[k], s + 1, k);
        // The dialog's item numbers of the set's controls: b to b+8 from b = 26 + 9s, the
        // maximum-amplitude width 101+s, the two threshold rules 301+s and 310+s.
        const int b = 26 + 9 * s;
        const std::pair<QWidget*, int> tags[] = {{setOn[s], b},           {threshold[s], b + 1},  {shortest[s], b + 2},
                                                 {slopeWidth[s], b + 3},  {gap[s], b + 4},        {averagePre[s], b + 5},
                                                 {averagePost[s], b + 6}, {eventCount[s], b + 7}, {colourWell[s], b + 8},
                                                 {maxAmpWidth[s], 101 + s}, {hysteresis[s], 301 + s},
                                                 {noiseScaled[s], 310 + s}};
        for (const auto& [w, tag] : tags)
            w->setProperty("tag", tag);
        // Hysteresis and the noise-scaled threshold exclude each other.
        connect(hysteresis[s], &QCheckBox::toggled, this, [this, s](bool on) {
            if (on)
                noiseScaled[s]->setChecked(false);
        });
        connect(noiseScaled[s], &QCheckBox::toggled, this, [this, s](bool on) {
            if (on)
                hysteresis[s]->setChecked(false);
        });
    }
    grid->addWidget(new QLabel(QStringLiteral("base line")), 5, 0);
    baselineMethod = new QComboBox;
    for (const char* m : {"moving regression", "moving average", "iterative envelope", "fixed value",
                          "asymmetric least squares", "arPLS"})
        baselineMethod->addItem(QString::fromLatin1(m));
    baselineMethod->setProperty("tag", 405);
    grid->addWidget(baselineMethod, 5, 1);
    // The fixed baseline: whole steps by decades from 2 to 100,000 when dragged.
    baselineValue = new EventDetectSlideField;
    baselineValue->configure(true, 0, 2, 100000, nullptr);
    baselineValue->setShownFormat("%.3f");
    baselineValue->setFixedWidth(80);
    baselineWindow = eventSlideField("%.3f");
    baselineWindow->configure(false, 0, 0.001, 1000000, "%g");
    baselineIterations = eventSlideField("%.0f", nullptr);
    baselineIterations->configure(true, 0, 1, 20, nullptr);
    baselineWeight = eventSlideField("%.2f", "%.4f");
    baselineWeight->configure(false, 0, 0.00001, 0.99999, "%.4f");
    baselineWeight->setToolTip(QStringLiteral("0: convex upward, 1: convex downward"));
    baselineSmooth = eventSlideField("%.1f", "%.1f");
    baselineSmooth->configure(false, 0, 0.1, 1e20, "%.1f");
    baselineSmooth->setToolTip(QStringLiteral("can be ~10,000 or more"));
    // The method's parameters in three rows of a label, a value and a unit: the first row holds
    // the window, the iterations or the fixed value, whichever the method reads; the second and
    // third the weight and the smooth factor of the least-squares methods.
    auto* baselineRows = new QHBoxLayout;
    const std::vector<std::vector<QWidget*>> rowFields = {
        {baselineValue, baselineWindow, baselineIterations}, {baselineWeight}, {baselineSmooth}};
    // The dialog's item numbers of the rows' labels and units, and of their values (the first
    // row's one item whichever of its fields the method shows).
    const int rowTags[3][2] = {{406, 65}, {407, 408}, {403, 409}};
    for (QWidget* f : {static_cast<QWidget*>(baselineValue), static_cast<QWidget*>(baselineWindow),
                       static_cast<QWidget*>(baselineIterations)})
        f->setProperty("tag", 64);
    baselineWeight->setProperty("tag", 12);
    baselineSmooth->setProperty("tag", 404);
    for (int r = 0; r < 3; ++r) {
        baselineRowLabel[r] = new QLabel;
        baselineRowUnit[r] = new QLabel;
        baselineRowLabel[r]->setProperty("tag", rowTags[r][0]);
        baselineRowUnit[r]->setProperty("tag", rowTags[r][1]);
        baselineRows->addWidget(baselineRowLabel[r]);
        for (QWidget* f : rowFields[size_t(r)])
            baselineRows->addWidget(f);
        baselineRows->addWidget(baselineRowUnit[r]);
    }
    straightBaselines = new QCheckBox(QStringLiteral("straight baseline in each event"));
    abruptChanges = new QCheckBox(QStringLiteral("exclude abrupt changes"));
    abruptLevel = eventSlideField("%.1f", "%.1f");
    abruptLevel->configure(false, 0.1, 0.01, 1.0, "%.1f");
    abruptLevel->setToolTip(QStringLiteral("abrupt change level"));
    abruptLevel->setValue(detector.baseline.abruptChangeLevel);
    grid->addLayout(baselineRows, 5, 2, 1, 5);
    // The switches with their long titles share the rest of the row rather than widening a
    // column of fields each.
    auto* baselineSwitches = new QHBoxLayout;
    baselineSwitches->addWidget(straightBaselines);
    baselineSwitches->addWidget(abruptChanges);
    baselineSwitches->addWidget(abruptLevel);
    baselineSwitches->addStretch(1);
    grid->addLayout(baselineSwitches, 5, 7, 1, 5);
    connect(baselineMethod, &QComboBox::currentIndexChanged, this, [this] { showBaselineOptions(); });
    // A baseline value typed is a fixed baseline: the pop-up says so at once.
    connect(baselineValue, &QLineEdit::textChanged, this, [this] {
        if (!filling_ && baselineValue->value() != baselineShown_)
            baselineMethod->setCurrentIndex(3);
    });
    connect(abruptChanges, &QCheckBox::toggled, this, [this] { showBaselineOptions(); });
    unitText = new QLabel;
    unitText->setProperty("tag", 7);
    rangeText = new QLabel;
    showUnit();
    {
        const auto shown = detector.shownTimeRange();
        // Seconds, or frame numbers where the detector counts frames (a thousandth each there).
        const double k = 1000.0 / detector.msPerShownSecond();
        rangeText->setText(QString::asprintf(detector.countsFrames() ? "%.0f-%.0f frame" : "%.2f-%.2f sec",
                                             shown.first * k, shown.second * k));
    }
    grid->addWidget(unitText, 0, 0);
    wholeData = new QRadioButton(QStringLiteral("whole data"));
    visibleRange = new QRadioButton(QStringLiteral("visible range"));
    grid->addWidget(wholeData, 6, 0);
    grid->addWidget(visibleRange, 6, 1);
    grid->addWidget(rangeText, 6, 4);
    // The channel and the position, counted from 1: whole steps of 1 when dragged.
    channelLabel = new QLabel(QStringLiteral("channel"));
    channelField = eventSlideField("%.0f", nullptr);
    channelField->configure(true, 1, 1, 8, nullptr);
    channelField->setValue(chan_ + 1);
    channelField->setVisible(channelCount_ >= 2);
    channelLabel->setVisible(channelCount_ >= 2);
    channelLabel->setProperty("tag", 10);
    channelField->setProperty("tag", 11);
    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(channelField);
    grid->addLayout(channelRow, 6, 2);
    positionLabel = new QLabel(QStringLiteral("position"));
    positionField = eventSlideField("%.0f", nullptr);
    positionField->configure(true, 1, 1, 32767, nullptr);
    positionField->setVisible(detector.positionCount() >= 2);
    positionLabel->setVisible(detector.positionCount() >= 2);
    positionLabel->setProperty("tag", 200);
    positionField->setProperty("tag", 201);
    auto* positionRow = new QHBoxLayout;
    positionRow->addWidget(positionLabel);
    positionRow->addWidget(positionField);
    grid->addLayout(positionRow, 6, 3);
    connect(positionField, &QLineEdit::textChanged, this, [this] {
        const int v = int(std::clamp(positionField->value(), -2e9, 2e9));
        const int32_t p = std::clamp<int32_t>(v - 1, 0, std::max<int32_t>(detector_.positionCount(), 1) - 1);
        if (p == detector_.pos)
            return;
        detector_.pos = p;
        detector_.resultsValid = false;
        detector_.setNeedsRedraw();
    });
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this] { copyEventTables(); });
    showMarkers = new QCheckBox(QStringLiteral("peak markers"));
    showSpans = new QCheckBox(QStringLiteral("event spans"));
    showPulseCounts = new QCheckBox(QStringLiteral("pulse counts"));
    pulseWindowSec = eventSlideField("%.2f", "%.2f");
    pulseWindowSec->setToolTip(QStringLiteral("pulse count window [%1]").arg(detector.countsFrames() ? "frame" : "sec"));
    pulseScale = eventSlideField("%.2f", "%.2f");
    pulseScale->setToolTip(QStringLiteral("pulse count display scale"));
    grid->addWidget(showMarkers, 7, 0);
    grid->addWidget(showSpans, 7, 1);
    grid->addWidget(showPulseCounts, 7, 2);
    grid->addWidget(pulseWindowSec, 7, 3);
    grid->addWidget(pulseScale, 7, 4);
    showValues();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    addManualHelpButton(buttons, QStringLiteral("electrophysiology.html#eventDetect"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    loadDefaultsButton = buttons->addButton(QStringLiteral("Load defaults"), QDialogButtonBox::ResetRole);
    connect(loadDefaultsButton, &QPushButton::clicked, this, [this] {
        detector_.loadDefaults();
        showValues();
        // The settings were applied anew, equal or not: their results are to be found again.
        resultsCurrent_ = false;
        showButtons();
    });
    saveDefaultButton = buttons->addButton(QStringLiteral("Save as default"), QDialogButtonBox::ActionRole);
    connect(saveDefaultButton, &QPushButton::clicked, this, [this] {
        apply();
        detector_.getParamToRec(defaultEventDetectRec(), true);
    });
    detectButton = buttons->addButton(QStringLiteral("Detect"), QDialogButtonBox::ActionRole);
    connect(detectButton, &QPushButton::clicked, this, [this] {
        if (const statusT st = detectNow(); st != 0)
            alertErrorCode(st);
    });
    // Items 71 and 72: the plot drawn again (71 only while something of the events shows).
    redrawMarksButton = buttons->addButton(QStringLiteral("Redraw marks"), QDialogButtonBox::ActionRole);
    redrawButton = buttons->addButton(QStringLiteral("Redraw"), QDialogButtonBox::ActionRole);
    for (QPushButton* b : {redrawMarksButton, redrawButton})
        connect(b, &QPushButton::clicked, this, [this] { detector_.setNeedsRedraw(); });
    multiTraceText = new QLabel(QStringLiteral("multi-trace: one set per channel"));
    multiTraceButton = buttons->addButton(QStringLiteral("Apply to traces"), QDialogButtonBox::ActionRole);
    connect(multiTraceButton, &QPushButton::clicked, this, [this] { done(kMultiTraceItem); });
    multiTraceText->setProperty("tag", kMultiTraceText);
    multiTraceButton->setProperty("tag", kMultiTraceItem);
    multiTraceText->setVisible(multiTrace_);
    multiTraceButton->setVisible(multiTrace_);
    if (multiTrace_) {
        for (int s = 0; s < 4; ++s)
            connect(setOn[s], &QCheckBox::clicked, this, [this, s] {
                chan_ = std::clamp<int32_t>(s, 0, channelCount_ - 1);
                showChannel();
            });
    }
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(multiTraceText);
    box->addWidget(buttons);
    okButton = buttons->button(QDialogButtonBox::Ok);
    // A change of what the events depend on makes the shown results stale: Detect is wanted
    // before OK. The amplitude window, the display switches and the colours leave them.
    resultsCurrent_ = detector.resultsValid;
    auto stale = [this] {
        resultsCurrent_ = false;
        showButtons();
    };
    for (int s = 0; s < 4; ++s) {
        for (QCheckBox* c : {setOn[s], hysteresis[s], noiseScaled[s]})
            connect(c, &QCheckBox::toggled, this, stale);
        for (EventDetectSlideField* f : {threshold[s], shortest[s], slopeWidth[s], gap[s], averagePre[s], averagePost[s]})
            connect(f, &QLineEdit::textChanged, this, stale);
    }
    for (EventDetectSlideField* f : {baselineValue, baselineWindow, baselineWeight, baselineSmooth, baselineIterations,
                                     channelField, positionField, abruptLevel})
        connect(f, &QLineEdit::textChanged, this, stale);
    for (QCheckBox* c : {straightBaselines, abruptChanges})
        connect(c, &QCheckBox::toggled, this, stale);
    connect(baselineMethod, &QComboBox::currentIndexChanged, this, stale);
    connect(wholeData, &QRadioButton::toggled, this, stale);
    // The display switches and the channel take effect at once, so the plot shows them while
    // the dialog is open; Cancel puts them back with the rest.
    // Turning the pulse-count bars on asks for their window and scale first.
    connect(showPulseCounts, &QCheckBox::toggled, this, [this](bool on) {
        if (on && !filling_)
            runPulseCountSheet();
    });
    for (QCheckBox* c : {showMarkers, showSpans, showPulseCounts})
        connect(c, &QCheckBox::toggled, this, [this] {
            // While the boxes are filled from the detector, it is what they show.
            if (filling_)
                return;
            detector_.dispMode = (showMarkers->isChecked() ? 1 : 0) | (showSpans->isChecked() ? 2 : 0) |
                                 (showPulseCounts->isChecked() ? 4 : 0);
            showButtons();
            if (detector_.resultsValid)
                detector_.setNeedsRedraw();
        });
    connect(channelField, &QLineEdit::textChanged, this, [this] {
        if (filling_ || channelCount_ < 2)
            return;
        const int v = int(std::clamp(channelField->value(), -2e9, 2e9));
        const int32_t c = std::clamp(v - 1, 0, channelCount_ - 1);
        if (multiTrace_) {
            // The channel chooses the set that is used (sets 1 and 2 stand for channels 1 and 2).
            if (c != chan_) {
                chan_ = c;
                showChannel();
            }
            return;
        }
        if (c == detector_.chan)
            return;
        detector_.chan = c;
        showUnit();
        detector_.resultsValid = false;
        detector_.setNeedsRedraw();
    });
    showButtons();
    // The fields would take Command-C for a copy of their own text.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->installEventFilter(this);
    placeOnOpening();
}

bool EventDetectSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
            // Not taken by the field: the dialog's Copy shortcut runs.
            event->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool EventDetectSettingsDialog::runPulseCountSheet()
{
    QDialog sheet(this);
    sheet.setObjectName(QStringLiteral("pulseCountSheet"));
    sheet.setWindowTitle(QStringLiteral("pulse count"));
    auto* grid = new QGridLayout(&sheet);
    const double msPerUnit = detector_.msPerShownSecond();
    auto* window = eventSettingsField(double(detector_.pulseCountWindowMsec) / msPerUnit, 2);
    window->setObjectName(QStringLiteral("pulseWindow"));
    auto* scale = eventSettingsField(detector_.pulseCountDispScale, 2);
    scale->setObjectName(QStringLiteral("pulseScale"));
    grid->addWidget(new QLabel(QStringLiteral("window [%1]").arg(detector_.countsFrames() ? "frame" : "sec")), 0, 0);
    grid->addWidget(window, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("display scale")), 1, 0);
    grid->addWidget(scale, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    // The window in whole milliseconds, truncated; the fields below show the new values.
    detector_.pulseCountWindowMsec = int32_t(std::clamp(window->value() * msPerUnit, -2e9, 2e9));
    detector_.pulseCountDispScale = float(scale->value());
    pulseWindowSec->setValue(double(detector_.pulseCountWindowMsec) / msPerUnit);
    pulseScale->setValue(detector_.pulseCountDispScale);
    return true;
}

void EventDetectSettingsDialog::showBaselineOptions()
{
    const int m = baselineMethod->currentIndex();
    // A moving window of no length (a stored 0, or the method chosen here after another) gets a
    // tenth of the trace, at most 100 points: a window of no points finds no baseline.
    if ((m == 0 || m == 1) && !(baselineWindow->value() > 0)) {
        EventDetectBaseline& b = detector_.baseline;
        if (!(b.baselineLimitMsec > 0)) {
            const int64_t pts = std::min<int64_t>(std::max<int64_t>(detector_.pointCount(), 0) / 10, 100);
            b.baselineLimitMsec = detector_.msOfPoint(pts) - detector_.msOfPoint(0);
        }
        baselineWindow->setValue(b.baselineLimitMsec);
    }
    // Each method shows the parameters it reads; the fixed value needs no estimation options.
    const bool smoother = m == 4 || m == 5;
    const QString unit = detector_.valueUnit();
    struct RowTexts {
        bool shown;
        const char* label;
        QString unit;
    };
    const RowTexts rows[3] = {
        {m >= 0 && m <= 5,
         m <= 1 ? "detect window" : m == 3 ? "fix value" : "iteration",
         m <= 1 ? (detector_.countsFrames() ? QStringLiteral("[frame]") : QStringLiteral("[msec]")) : m == 3 && !unit.isEmpty() ? QStringLiteral("[%1]").arg(unit) : QString()},
        {smoother, "weight", QStringLiteral("[0..1]")},
        {smoother, "smooth factor", QString()},
    };
    for (int r = 0; r < 3; ++r) {
        baselineRowLabel[r]->setText(QString::fromLatin1(rows[r].label));
        baselineRowUnit[r]->setText(rows[r].unit);
        baselineRowLabel[r]->setVisible(rows[r].shown);
        baselineRowUnit[r]->setVisible(rows[r].shown);
    }
    baselineValue->setVisible(m == 3);
    baselineWindow->setVisible(m == 0 || m == 1);
    baselineIterations->setVisible(m == 2 || m == 4 || m == 5);
    // Dragging changes the iterations of the least-squares methods only (1 to 20); the envelope
    // keeps 1 unless typed.
    baselineIterations->slideTextEdit()->maxValue = m == 2 ? 1 : 20;
    baselineIterations->setToolTip(m == 2 ? QString() : QStringLiteral("iteration larger than 10 may be too much."));
    baselineWeight->setVisible(m == 4 || m == 5);
    baselineSmooth->setVisible(m == 4 || m == 5);
    straightBaselines->setEnabled(m != 3);
    abruptChanges->setEnabled(m != 3);
    abruptLevel->setVisible(m != 3 && abruptChanges->isChecked());
}

void EventDetectSettingsDialog::showButtons()
{
    detectButton->setEnabled(!resultsCurrent_);
    okButton->setEnabled(resultsCurrent_);
    if (redrawMarksButton)
        redrawMarksButton->setEnabled(detector_.dispMode != 0);
}

int64_t EventDetectSettingsDialog::doCommand(int64_t code, int64_t value1, int64_t value2)
{
    // The blink tick goes to the main window, which the dialog is while it stands in front: the
    // data window behind it keeps blinking.
    if (code == kBlinkTick) {
        detector_.windowCommand(code, value1, value2);
        return 0;
    }
    return kCommandNotHandled;
}

QPoint EventDetectSettingsDialog::rememberedPosition() { return gEventDialogPosition; }

void EventDetectSettingsDialog::forgetPosition() { gEventDialogPosition = kNoDialogPosition; }

void EventDetectSettingsDialog::placeOnOpening()
{
    adjustSize();
    const QRect beside = detector_.windowFrame();
    QPoint at = pos();
    bool placed = false;
    if (gEventDialogPosition.x() < 1000 && beside.isValid()) {
        at = QPoint(beside.right() + 1, beside.top());
        placed = true;
    }
    if (gEventDialogPosition.y() > -100) {
        at = gEventDialogPosition;
        placed = true;
    }
    if (!placed)
        return;
    // Kept on the screen the point lies on (the primary one when it lies on none).
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = frameGeometry().size();
        auto inside = [&](QPoint p) {
            p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
            p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
            return p;
        };
        at = inside(at);
        // Beside the data window the screen may have no room: then below it, or above it, so
        // that the sweep it works on stays in view.
        if (gEventDialogPosition.y() <= -100 && beside.isValid() && QRect(at, size).intersects(beside))
            for (const QPoint& p : {QPoint(beside.left(), beside.bottom() + 1), QPoint(beside.left(), beside.top() - size.height())})
                if (const QPoint q = inside(p); !QRect(q, size).intersects(beside)) {
                    at = q;
                    break;
                }
    }
    // By its frame: the place worked out above is the frame's, title bar included.
    placementNS::moveFrameTo(this, at);
}

void EventDetectSettingsDialog::rememberPosition()
{
    // Only a dialog on the screen stands anywhere.
    if (isVisible())
        gEventDialogPosition = frameGeometry().topLeft();
}

void EventDetectSettingsDialog::done(int result)
{
    // OK and the multi-trace button apply the fields once the dialog has closed (runEvent-
    // DetectSettingsDialog): its place is taken while it still stands.
    if (result == QDialog::Accepted || result == kMultiTraceItem)
        rememberPosition();
    QDialog::done(result);
}

void EventDetectSettingsDialog::showColours()
{
    for (int s = 0; s < 4; ++s) {
        const RGBColor& c = detector_.sets[s].col;
        const QColor q = QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0));
        colourWell[s]->setStyleSheet(QStringLiteral("background-color: %1").arg(q.name()));
        colourWell[s]->setToolTip(q.name());
    }
}

void EventDetectSettingsDialog::pickColour(int set)
{
    RGBColor& c = detector_.sets[set].col;
    QColorDialog picker(QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0)),
                        this);
    picker.setOption(QColorDialog::DontUseNativeDialog);
    if (picker.exec() != QDialog::Accepted)
        return;
    const QColor q = picker.currentColor();
    c = RGBColor{uint16_t(q.red() * 257), uint16_t(q.green() * 257), uint16_t(q.blue() * 257)};
    showColours();
    detector_.setNeedsRedraw();
}

void EventDetectSettingsDialog::showValues()
{
    const QScopedValueRollback filling(filling_, true);
    const EventDetect& d = detector_;
    for (int s = 0; s < 4; ++s) {
        const EventDetectSet& set = d.sets[s];
        setOn[s]->setChecked(set.usesw);
        threshold[s]->setValue(set.detectThresReal);
        shortest[s]->setValue(set.leastNecessaryMsec);
        slopeWidth[s]->setValue(set.slopeDetectWidthMsec);
        gap[s]->setValue(set.permissibleGapMsec);
        averagePre[s]->setValue(set.averagePreMsec);
        averagePost[s]->setValue(set.averagePostMsec);
        maxAmpWidth[s]->setValue(set.maxAmpDetectWidthMsec);
        hysteresis[s]->setChecked(set.trigHysteresis);
        noiseScaled[s]->setChecked(set.trigNoise);
    }
    const EventDetectBaseline& b = d.baseline;
    baselineValue->setValue(b.fixedBaselineVal);
    baselineShown_ = baselineValue->value();
    baselineMethod->setCurrentIndex(std::clamp<int32_t>(b.baselineMethod, 0, 5));
    baselineWindow->setValue(b.baselineLimitMsec);
    baselineIterations->setValue(double(std::min<uint32_t>(b.baselineIter, kEventDetectMaxBaselineIter)));
    // The weight is shown within its range; what is typed is stored as typed.
    baselineWeight->setValue(std::clamp(b.baselineWeight, 0.00001, 0.99999));
    baselineSmooth->setValue(b.baselineSmooth);
    straightBaselines->setChecked(b.isStraitBaselineInEachEvent);
    abruptChanges->setChecked(b.detectAbruptChange);
    showBaselineOptions();
    (d.wholeData ? wholeData : visibleRange)->setChecked(true);
    showMarkers->setChecked(d.dispMode & 1);
    showSpans->setChecked(d.dispMode & 2);
    showPulseCounts->setChecked(d.dispMode & 4);
    pulseWindowSec->setValue(double(d.pulseCountWindowMsec) / d.msPerShownSecond());
    pulseScale->setValue(d.pulseCountDispScale);
    // Sources of several positions read `pos` as one of them; others (a time-course plot keeps
    // its unit there) keep theirs.
    if (!multiTrace_) {
        chan_ = std::clamp<int32_t>(d.chan, 0, channelCount_ - 1);
        channelField->setValue(chan_ + 1);
    }
    if (d.positionCount() >= 2)
        detector_.pos = std::clamp<int32_t>(d.pos, 0, d.positionCount() - 1);
    {
        const QSignalBlocker quiet(positionField);
        positionField->setValue(detector_.pos + 1);
    }
    showCounts();
    showColours();
    showUnit();
    // In multi-trace mode the sets used are the channel's whatever the settings shown say (the
    // defaults loaded say nothing of the channel), and none beyond the data's channels.
    if (multiTrace_)
        showChannelSets();
}

void EventDetectSettingsDialog::showUnit()
{
    // The unit is the channel's: channels of one record may measure different things.
    const QString unit = detector_.valueUnit();
    unitText->setText(unit.isEmpty() ? QString() : QStringLiteral("[%1]").arg(unit));
}

void EventDetectSettingsDialog::showChannelSets()
{
    for (int s = channelCount_; s < 4; ++s) {
        // A set beyond the data's channels has nothing to detect.
        setOn[s]->setChecked(false);
        colourWell[s]->setVisible(false);
        for (QWidget* w : {static_cast<QWidget*>(setOn[s]), static_cast<QWidget*>(threshold[s]),
                           static_cast<QWidget*>(shortest[s]), static_cast<QWidget*>(slopeWidth[s]),
                           static_cast<QWidget*>(gap[s]), static_cast<QWidget*>(averagePre[s]),
                           static_cast<QWidget*>(averagePost[s]), static_cast<QWidget*>(eventCount[s]),
                           static_cast<QWidget*>(maxAmpWidth[s]), static_cast<QWidget*>(hysteresis[s]),
                           static_cast<QWidget*>(noiseScaled[s])})
            w->setEnabled(false);
    }
    showChannel();
}

void EventDetectSettingsDialog::showChannel()
{
    setOn[0]->setChecked(chan_ == 0);
    if (channelCount_ > 1)
        setOn[1]->setChecked(chan_ == 1);
    if (channelField->value() != double(chan_ + 1)) {
        const QScopedValueRollback filling(filling_, true);
        channelField->setValue(chan_ + 1);
    }
}

namespace {

// The settings the events depend on: what the display, the colours and the windowed amplitude
// (measured after the run) leave out.
EventDetectRec detectionSettings(const EventDetect& d)
{
    EventDetectRec r{};
    d.getParamToRec(r, true);
    r.dispMode = 0;
    r.pulseCountWindowMsec = 0;
    r.pulseCountDispScale = 0;
    r.stdev = 0;
    for (EventDetectSetRec& s : r.sets) {
        s.col = RGBColor{};
        s.maxAmpDetectWidthMsec = 0;
    }
    return r;
}

} // namespace

namespace {

// A typed iteration count, truncated; nothing below 0 or past the detector's limit.
uint32_t typedIterations(double v)
{
    return uint32_t(std::clamp(std::trunc(v), 0.0, double(kEventDetectMaxBaselineIter)));
}

} // namespace

void EventDetectSettingsDialog::apply()
{
    rememberPosition();
    const EventDetectRec before = detectionSettings(detector_);
    const bool wasValid = detector_.resultsValid;
    for (int s = 0; s < 4; ++s) {
        EventDetectSet& set = detector_.sets[s];
        set.usesw = setOn[s]->isChecked();
        set.detectThresReal = float(threshold[s]->value());
        // Lengths are not negative; the gap and the threshold keep their signs.
        set.leastNecessaryMsec = float(std::max(0.0, shortest[s]->value()));
        set.slopeDetectWidthMsec = float(std::max(0.0, slopeWidth[s]->value()));
        set.permissibleGapMsec = float(gap[s]->value());
        set.averagePreMsec = float(std::max(0.0, averagePre[s]->value()));
        set.averagePostMsec = float(std::max(0.0, averagePost[s]->value()));
        set.maxAmpDetectWidthMsec = float(std::max(0.0, maxAmpWidth[s]->value()));
        set.trigHysteresis = hysteresis[s]->isChecked();
        set.trigNoise = noiseScaled[s]->isChecked() && !set.trigHysteresis;
    }
    EventDetectBaseline& b = detector_.baseline;
    switch (baselineMethod->currentIndex()) {
    // The window, the weight and the smooth factor show fewer decimals than they hold (the
    // offered weight of 0.001 shows as 0.00): a field left as shown keeps the stored value.
    case 0: case 1:
        b.baselineLimitMsec = std::max(0.0, baselineWindow->valueOr(b.baselineLimitMsec, b.baselineLimitMsec));
        break;
    case 2: b.baselineIter = typedIterations(baselineIterations->value()); break;
    case 4: case 5: {
        b.baselineIter = typedIterations(baselineIterations->value());
        b.baselineWeight = baselineWeight->valueOr(b.baselineWeight, std::clamp(b.baselineWeight, 0.00001, 0.99999));
        const double smooth = baselineSmooth->valueOr(b.baselineSmooth, b.baselineSmooth);
        b.baselineSmooth = smooth > 0 ? smooth : 1.0;
        break;
    }
    default: break;
    }
    b.isStraitBaselineInEachEvent = straightBaselines->isChecked();
    b.detectAbruptChange = abruptChanges->isChecked();
    b.abruptChangeLevel = abruptLevel->value();
    detector_.pulseCountWindowMsec =
        std::max(1, int(std::clamp(pulseWindowSec->value() * detector_.msPerShownSecond(), 0.0, 2e9)));
    detector_.pulseCountDispScale = float(pulseScale->value());
    if (multiTrace_)
        detector_.chan = chan_;
    else if (channelCount_ >= 2)
        detector_.chan = std::clamp(int(std::clamp(channelField->value(), -2e9, 2e9)) - 1, 0, channelCount_ - 1);
    else
        // One channel and no field for it: a channel left from other data is that one channel.
        detector_.chan = 0;
    // The method is the one the pop-up shows (a baseline value typed chose the fixed value there,
    // and a method chosen after it wins); the fixed value is read when it is the method, and only
    // when typed, so the stored value keeps the decimals the field does not show.
    if (baselineMethod->currentIndex() != std::clamp<int32_t>(detector_.baseline.baselineMethod, 0, 5))
        detector_.baseline.baselineMethod = baselineMethod->currentIndex();
    if (detector_.baseline.baselineMethod == 3 && baselineValue->value() != baselineShown_)
        detector_.baseline.fixedBaselineVal = baselineValue->value();
    detector_.wholeData = wholeData->isChecked();
    detector_.dispMode = (showMarkers->isChecked() ? 1 : 0) | (showSpans->isChecked() ? 2 : 0) |
                         (showPulseCounts->isChecked() ? 4 : 0);
    // Results found with these very settings (a Detect just before OK) still hold.
    const EventDetectRec after = detectionSettings(detector_);
    if (!wasValid || std::memcmp(&before, &after, sizeof before) != 0)
        detector_.resultsValid = false;
}

void EventDetectSettingsDialog::copyEventTables()
{
    QGuiApplication::clipboard()->setText(detector_.allEventTablesText());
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
    statusT st = 0;
    {
        // The run is synchronous on the main thread: the wait cursor says the dialog is busy.
        const CursorPushedScope waitCursor(cursorForID(8000));
        st = detector_.detect(first, last, false, true);
    }
    // A moving baseline's window leaves the range's first points out of the events: the user
    // is told so, rather than finding them missing.
    if (st == 0)
        if (const QString note = eventDetectSkippedWindowNote(detector_, first, last); !note.isEmpty())
            appendToLog(note);
    detector_.modified = st == 0;
    detector_.setNeedsRedraw();
    showCounts();
    resultsCurrent_ = st == 0;
    showButtons();
    // Windows that show results derived from the events (a plot's spike timing) update.
    if (st == 0)
        if (EventInfoOwnerWindow* owner = eventInfoOwnerWindow(detector_))
            owner->doCommand(31028, 0, 0);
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

void EventDetectSlideField::configure(bool whole, double step, double minValue, double maxValue,
                                      const char* dragFormat)
{
    SlideTextEdit* te = slideTextEdit();
    te->integerValues = whole;
    te->linearStep = step > 0;
    te->autoStep = !(step > 0);
    te->step = step > 0 ? float(step) : 0.0f;
    te->autoStepKind = 10;
    te->minValue = minValue;
    te->maxValue = maxValue;
    te->format.clear();
    if (dragFormat)
        te->format.set(dragFormat);
}

void EventDetectSlideField::setValue(double v)
{
    setStringValue(QString::asprintf(shownFormat_, v));
}

double EventDetectSlideField::value() const
{
    bool ok = false;
    const double v = text().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

double EventDetectSlideField::valueOr(double stored, double shown) const
{
    return text() == QString::asprintf(shownFormat_, shown) ? stored : value();
}
