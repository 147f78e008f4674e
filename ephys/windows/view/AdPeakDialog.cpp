// The shared peak panel of the A/D windows: its layout, the panel object, and the A/D window's
// side of it (bringing the panel in step, showing the value, taking a control's value).

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ui/wincNS.h"
#include "ui/CursorNS.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ControlActionNS.h"
#include "ephys/windows/view/PeakDialogNS.h"
#include "ephys/windows/view/PeakDialogTextFieldMouseTrack.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetectInfo.h"
#include "ui/formBuilding.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/data/AdConv.h"
#include "ephys/formats/AdIgor.h"
#include "events/eventDetect.h"
#include "events/eventDetectRun.h"
#include "ui/MyTextEditWindow.h"
#include "core/pref.h"
#include "ephys/data/view/AdPeakPlotView.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QAction>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <tuple>

namespace {

constexpr const char* kKineticsFromKey = "AdPeakKineticsPercentFrom";
constexpr const char* kKineticsToKey = "AdPeakKineticsPercentTo";

// The mode pop-up: the item tags are the mode numbers.
struct ModeItem {
    int mode;
    const char* title;
};
constexpr ModeItem kModeItems[] = {
    {AdPeak::kPeakBoth, "peak"},          {AdPeak::kPeakMin, "peak (negative)"},
    {AdPeak::kPeakMax, "peak (positive)"}, {AdPeak::kLevel, "baseline"},
    {AdPeak::kMean, "mean"},              {AdPeak::kSlopeRise, "slope (rise)"},
    {AdPeak::kSlopeFall, "slope (fall)"}, {AdPeak::kTau, "tau (fit)"},
    {AdPeak::kRatio, "ratio"},            {AdPeak::kCount, "count"},
    {AdPeak::kChannelRatio, "channel ratio"},
};

QComboBox* popup(int64_t tag, WindowControllerNS* owner)
{
    auto* c = tagged(new QComboBox, tag);
    setControlActionNS(c, "action:", owner);
    return c;
}

// The Copy key on a table runs the table's Copy action: the table would copy its current cell.
class TableCopyKey : public QObject {
public:
    TableCopyKey(QAction* copy, QObject* parent) : QObject(parent), copy_(copy) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            copy_->trigger();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction* copy_;
};

SlideTextEditNS* field(int64_t tag, WindowControllerNS* owner)
{
    auto* f = tagged(new SlideTextEditNS, tag);
    f->setMaximumWidth(80);
    setControlActionNS(f, "action:", owner);
    return f;
}

// A value text that sends its action when clicked.
class AdPeakValueLabel : public QLabel {
protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint()))
            sendControlActionNS(this);
    }
};

// "DialogPeak": the measure and its channel at the top, the mode box with the fit choice, the
// two windows (base line and search range), the averaging widths and the value.
WindowNS* buildDialogPeak(WindowControllerNS* owner)
{
    // A panel: it takes the keys while the user types into it, but never becomes the main window,
    // so the A/D window it measures keeps its menus; and it comes up beside that window without
    // taking the focus from it (the window manager gives a new window the focus otherwise).
    auto* w = new WindowNS(QRectF(QPointF(700, 200), QSizeF(320, 420)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::UtilityWindow);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setTitle(QString());
    auto* outer = new QVBoxLayout(w->contentView());
    auto* main = new QWidget;
    outer->addWidget(main);
    auto* columns = new QHBoxLayout(main);
    columns->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget;
    columns->addWidget(left);
    auto* layout = new QVBoxLayout(left);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    auto* select = popup(AdDialog::kPeakSelect, owner);
    for (int i = 1; i <= AdPeak::kMeasureCount; ++i)
        select->addItem(QStringLiteral("measure %1").arg(i));
    top->addWidget(select);
    auto* channel = popup(AdDialog::kPeakChannel, owner);
    channel->addItem(QStringLiteral("no channel"));
    for (int k = 1; k <= AdConv::kMaxChannels; ++k)
        channel->addItem(QStringLiteral("channel %1").arg(k));
    top->addWidget(channel);
    top->addWidget(taggedAction(new QCheckBox(QStringLiteral("ignore")), AdDialog::kPeakIgnore, owner));
    auto* plotSwitch = taggedAction(new QCheckBox(QStringLiteral("plot")), AdDialog::kPeakPlotSwitch, owner);
    top->addWidget(plotSwitch);
    layout->addLayout(top);

    auto* box = new QGroupBox;
    auto* boxLayout = new QGridLayout(box);
    auto* mode = popup(AdDialog::kPeakMode, owner);
    for (const ModeItem& m : kModeItems)
        mode->addItem(QString::fromLatin1(m.title), m.mode);
    boxLayout->addWidget(mode, 0, 0, 1, 2);
    auto* fitType = popup(AdDialog::kPeakFitType, owner);
    fitType->addItem(QStringLiteral("single exponential"), 0);
    fitType->addItem(QStringLiteral("double exponential"), 1);
    fitType->addItem(QStringLiteral("straight line"), 2);
    boxLayout->addWidget(fitType, 0, 2, 1, 2);
    boxLayout->addWidget(taggedAction(new QRadioButton(QStringLiteral("auto")), AdDialog::kPeakAuto, owner), 1, 0);
    boxLayout->addWidget(taggedAction(new QRadioButton(QStringLiteral("manual")), AdDialog::kPeakManual, owner), 1, 1);
    boxLayout->addWidget(taggedAction(new QCheckBox(QStringLiteral("smooth")), AdDialog::kPeakSmooth, owner), 1, 2);
    layout->addWidget(box);

    auto* windows = new QGridLayout;
    windows->addWidget(tagged(new QLabel(QStringLiteral("from [ms]")), AdDialog::kPeakFromCaption), 0, 1);
    windows->addWidget(tagged(new QLabel(QStringLiteral("width [ms]")), AdDialog::kPeakWidthCaption), 0, 2);
    // The two labels are drag handles of the measure's base and search windows.
    auto* baseHandle = new PeakDialogTextFieldMouseTrack(QStringLiteral("base line"));
    baseHandle->setIsPeak(false);
    windows->addWidget(tagged(baseHandle, AdDialog::kPeakBaseLabel), 1, 0);
    windows->addWidget(field(AdDialog::kPeakBaseFrom, owner), 1, 1);
    windows->addWidget(field(AdDialog::kPeakBaseWidth, owner), 1, 2);
    windows->addWidget(taggedAction(new QPushButton(QStringLiteral("display")), AdDialog::kPeakBaseFromDisplay, owner), 1, 3);
    auto* peakHandle = new PeakDialogTextFieldMouseTrack(QStringLiteral("peak"));
    peakHandle->setIsPeak(true);
    windows->addWidget(tagged(peakHandle, AdDialog::kPeakSearchLabel), 2, 0);
    windows->addWidget(field(AdDialog::kPeakSearchFrom, owner), 2, 1);
    windows->addWidget(field(AdDialog::kPeakSearchWidth, owner), 2, 2);
    windows->addWidget(taggedAction(new QPushButton(QStringLiteral("display")), AdDialog::kPeakSearchFromDisplay, owner), 2, 3);
    windows->addWidget(tagged(new QLabel(QStringLiteral("peak average width [ms]:pre")), AdDialog::kPeakPreCaption), 3, 0);
    windows->addWidget(field(AdDialog::kPeakPre, owner), 3, 1);
    windows->addWidget(tagged(new QLabel(QStringLiteral("post")), AdDialog::kPeakPostCaption), 3, 2);
    windows->addWidget(field(AdDialog::kPeakPost, owner), 3, 3);
    layout->addLayout(windows);

    auto* fitText = tagged(new QLabel, AdDialog::kPeakFitText);
    fitText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fitText);

    auto* values = new QHBoxLayout;
    // A click on either value chooses the colour it is shown in.
    for (int64_t tag : {AdDialog::kPeakBaseValue, AdDialog::kPeakValue})
        values->addWidget(taggedAction(new AdPeakValueLabel, tag, owner));
    values->addWidget(tagged(new QLabel, AdDialog::kPeakUnit));
    layout->addLayout(values);

    auto* threshold = new QHBoxLayout;
    threshold->addWidget(tagged(new QLabel(QStringLiteral("threshold")), AdDialog::kPeakThresholdCaption));
    threshold->addWidget(field(AdDialog::kPeakThreshold, owner));
    threshold->addStretch(1);
    layout->addLayout(threshold);

    // The kinetics between two percentages of the amplitude, written to the Log.
    auto* kinetics = new QHBoxLayout;
    kinetics->addWidget(tagged(new QLabel(QStringLiteral("kinetics")), AdDialog::kPeakKineticsBox));
    kinetics->addWidget(field(AdDialog::kPeakKineticsFrom, owner));
    kinetics->addWidget(tagged(new QLabel(QStringLiteral("to")), AdDialog::kPeakKineticsToCaption));
    kinetics->addWidget(field(AdDialog::kPeakKineticsTo, owner));
    kinetics->addWidget(tagged(new QLabel(QStringLiteral("%")), AdDialog::kPeakKineticsCaption));
    kinetics->addWidget(taggedAction(new QPushButton(QStringLiteral("to Log")), AdDialog::kPeakKineticsLog, owner));
    layout->addLayout(kinetics);
    layout->addStretch(1);

    // The plot part: shown while the window's peak plot is on.
    auto* plotPart = new QWidget;
    auto* plotLayout = new QGridLayout(plotPart);
    plotLayout->addWidget(taggedAction(new QPushButton(QStringLiteral("clear")), AdDialog::kPeakPlotClear, owner), 0, 0);
    plotLayout->addWidget(taggedAction(new QPushButton(QStringLiteral("replot...")), AdDialog::kPeakReplot, owner), 0, 1);
    plotLayout->addWidget(tagged(new QLabel(QStringLiteral("peak range")), AdDialog::kPeakPlotPeakCaption), 1, 0, 1, 2);
    plotLayout->addWidget(field(AdDialog::kPeakPlotPeakMin, owner), 2, 0);
    plotLayout->addWidget(field(AdDialog::kPeakPlotPeakMax, owner), 2, 1);
    plotLayout->addWidget(tagged(new QLabel(QStringLiteral("base range")), AdDialog::kPeakPlotBaseCaption), 3, 0, 1, 2);
    plotLayout->addWidget(field(AdDialog::kPeakPlotBaseMin, owner), 4, 0);
    plotLayout->addWidget(field(AdDialog::kPeakPlotBaseMax, owner), 4, 1);
    plotLayout->setRowStretch(5, 1);
    columns->addWidget(plotPart);
    // The panel starts narrow, without the plot part; the controller widens it by the part's own
    // width, which the part keeps, so the controls beside it keep theirs.
    plotPart->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    plotPart->hide();

    // The table part at the right of the main view, shown by the overlay window.
    auto* tableExtern = new QWidget;
    auto* tableLayout = new QVBoxLayout(tableExtern);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto* table = new QTableWidget(0, 1 + 2 * AdPeak::kMeasureCount);
    table->setObjectName(QStringLiteral("peakTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableLayout->addWidget(table);
    outer->setDirection(QBoxLayout::LeftToRight);
    // It keeps its own width, so the controls beside it keep theirs when the panel widens for it.
    tableExtern->setFixedWidth(PeakDialogNS::kTableViewWidth);
    outer->addWidget(tableExtern);
    tableExtern->hide();

    if (auto* c = qobject_cast<PeakDialogNS*>(owner)) {
        // Copy (the key and the table's context menu) puts the whole table as text on the
        // clipboard, in place of the table's own copy of its current cell.
        auto* copy = new QAction(QObject::tr("Copy"), table);
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(copy, &QAction::triggered, c, [c] { c->copyTableText(); });
        table->addAction(copy);
        table->setContextMenuPolicy(Qt::ActionsContextMenu);
        table->installEventFilter(new TableCopyKey(copy, table));
        c->peakMainView = main;
        c->plotPart = plotPart;
        c->peakPlotSw = plotSwitch;
        c->tableviewExtern = tableExtern;
    }
    return w;
}

QComboBox* comboAt(windowT& w, int64_t tag) { return qobject_cast<QComboBox*>(w.viewWithTag(tag)); }

void selectIndex(windowT& w, int64_t tag, int index)
{
    if (QComboBox* c = comboAt(w, tag))
        if (index >= 0 && index < c->count())
            c->setCurrentIndex(index);
}

void selectItemTag(windowT& w, int64_t tag, int itemTag)
{
    if (QComboBox* c = comboAt(w, tag)) {
        const int i = c->findData(itemTag);
        if (i >= 0)
            c->setCurrentIndex(i);
    }
}

void setTextColor(windowT& w, int64_t tag, const RGB16* color)
{
    QWidget* view = w.viewWithTag(tag);
    if (!view || !color)
        return;
    QPalette pal = view->palette();
    const QColor c = QColor::fromRgbF(float(color->red / 65535.0), float(color->green / 65535.0),
                                      float(color->blue / 65535.0), 1.0f);
    pal.setColor(QPalette::WindowText, c);
    view->setPalette(pal);
}

// The default stepping of the panel's number fields.
void defaultSlideSettings(SlideTextEdit* f)
{
    if (!f)
        return;
    f->integerValues = false;
    f->linearStep = false;
    f->autoStep = true;
    f->autoStepKind = 10;
    f->step = 0;
    f->minValue = -134217727.0;
    f->maxValue = 134217727.0;
    f->format = cstring(int32_t(0));
    f->format.append("%g");
    f->valueCount = 0;
    f->values = nullptr;
}

// A 0.1 ms width typed in ms: the integer part of value x 10, never below 0. The field holds 16
// bits; a longer width is held at the largest one rather than wrapping round to a short one.
uint16_t widthIn100us(double ms)
{
    const double v = std::max(0.0, ms * 10.0);
    if (!(v < 65535.0))
        return uint16_t(0xFFFF);
    return uint16_t(v);
}

void hideAll(windowT& w, std::initializer_list<int64_t> tags)
{
    for (int64_t t : tags)
        w.hideControl(t);
}

void showAll(windowT& w, bool visible, std::initializer_list<int64_t> tags)
{
    for (int64_t t : tags)
        w.showControl(t, visible);
}

bool isAutomatic(const AdPeak::Peak& m)
{
    const int mode = m.peak_mode;
    if ((mode >= 2 && mode <= 7) || mode == 9)
        return true;
    return !m.is_peak_manual;
}

} // namespace

void registerPeakDialogNib()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nibNS::registerNib(QString::fromLatin1(AdDialog::kPeakNibName), buildDialogPeak);
}

QWidget* PeakDialogNS::mainView() { return peakMainView ? peakMainView.data() : dialogNS::mainView(); }

// ---- the panel object ----------------------------------------------------------------------------

AdDialog::PeakDialog::PeakDialog() : dialogT(nullptr) { registerPeakDialogNib(); }

AdDialog::PeakDialog::~PeakDialog() = default;

namespace {
std::atomic<AdDialog::PeakDialog*> gPeakDialog{nullptr};
}

AdDialog::PeakDialog& AdDialog::peakDialog()
{
    // Lives for the whole run; its window is made by the first A/D window that opens.
    static PeakDialog* panel = [] {
        auto* p = new PeakDialog;
        gPeakDialog.store(p);
        return p;
    }();
    return *panel;
}

AdDialog::PeakDialog* AdDialog::peakDialogIfMade() { return gPeakDialog.load(); }

void AdDialog::PeakDialog::awake()
{
    for (int64_t tag : {kPeakSearchFrom, kPeakSearchWidth, kPeakBaseFrom, kPeakBaseWidth, kPeakPre, kPeakPost,
                        kPeakPlotPeakMin, kPeakPlotPeakMax, kPeakPlotBaseMin, kPeakPlotBaseMax, kPeakThreshold})
        defaultSlideSettings(slideTextEdits(tag, 0)[0]);
    // The kinetics percentages live in the preferences; the two fields show and edit them.
    for (const auto& [tag, key, fallback] : {std::tuple{kPeakKineticsFrom, kKineticsFromKey, 10.0f},
                                             std::tuple{kPeakKineticsTo, kKineticsToKey, 90.0f}}) {
        Pref pref{QString::fromLatin1(key)};
        const float v = pref.floatValue(fallback);
        if (SlideTextEdit* f = slideTextEdits(tag, 0)[0]) {
            f->integerValues = true;
            f->linearStep = true;
            f->step = 1;
            f->autoStep = false;
            f->minValue = 0;
            f->maxValue = 100;
            f->format = cstring(int32_t(0));
        }
        if (auto* line = qobject_cast<QLineEdit*>(viewWithTag(tag))) {
            const QString k = QString::fromLatin1(key);
            const auto store = [k](const QString& text) {
                bool ok = false;
                const float typed = text.trimmed().toFloat(&ok);
                if (ok && std::isfinite(typed))
                    Pref(k).setValue(QVariant(std::clamp(typed, 0.0f, 100.0f)));
            };
            // A value slid with the mouse or the wheel is the preference at once, as a typed one
            // is when its editing ends: the kinetics written to the Log take the percentages the
            // fields show.
            if (auto* bound = qobject_cast<TextFieldNS*>(line))
                bound->setValueBinding([line, store](const QString& value) {
                    store(value);
                    if (line->text() != value)
                        line->setText(value);
                });
            QObject::connect(line, &QLineEdit::editingFinished, line, [line, store] { store(line->text()); });
        }
        setCStringf(tag, "%g", double(v));
    }
    moveToStoredFrame();
}

void AdDialog::PeakDialog::moveToStoredFrame()
{
    // The panel opens where the user last left it (the frame kept in the A/D settings); a frame
    // stored with a negative size has its origin at the other corner.
    const rectT<double>& f = adWindowSettings().peakDialogFrame;
    moveTo(vec2<double>(f.o.x + std::min(f.s.x, 0.0), f.o.y + std::min(f.s.y, 0.0)));
    windowT::keepOnScreen(this, false);
}

rectT<double> AdDialog::peakDialogFrameToStore()
{
    PeakDialog* d = peakDialogIfMade();
    if (d && d->isOpen())
        return windowT::getRect(d, 0x21);
    return adWindowSettings().peakDialogFrame;
}

void AdDialog::PeakDialog::requestClose()
{
    if (!shownAd) {
        windowT::hide();
        return;
    }
    AdDialog* w = shownAd;
    w->isPeak = false;
    if (w->isOpen())
        w->setControlState(kTagPeakSwitch, false);
    w->updatePeakDialog(true);
}

int64_t AdDialog::PeakDialog::doCommand(messageT* msg)
{
    if (!msg)
        return 270;
    switch (msg->code) {
    case 31013:
        // The A/D window the panel shows (the "A/D Option" menu's question).
        if (!shownAd)
            return kErrGeneral;
        if (msg->pointer)
            *msg->pointer = reinterpret_cast<int64_t>(static_cast<windowT*>(shownAd));
        return 0;
    case 31023:
        // A peak plot's default ranges changed: the fields follow when they are the shown ones.
        if (shownAd && msg->value1 == reinterpret_cast<int64_t>(&shownAd->peakPlot) &&
            msg->value2 == shownAd->selectedPeak)
            refreshPlotRange();
        return 0;
    default:
        break;
    }
    if (shownAd) {
        switch (msg->code) {
        case 30030:
        case 30031: {
            messageT copy = *msg;
            copy.code = msg->code == 30030 ? 31024 : 31025;
            return shownAd->doCommand(&copy);
        }
        case 30059:
        case 30060:
        case 30061:
        case 30062:
            return shownAd->doCommand(msg);
        default:
            break;
        }
    }
    return dialogT::doCommand(msg);
}

bool AdDialog::PeakDialog::action(int64_t tag)
{
    if (!shownAd)
        return false;
    alertErrorCode(statusT(shownAd->peakDialogAction(tag)));
    return true;
}

// ---- the A/D window's side -----------------------------------------------------------------------

QString AdDialog::fitEquationText(const Peak& p)
{
    const double* k = p.k;
    auto sign = [](double v) { return v >= 0 ? " + " : " - "; };
    cstring text(int32_t(0));
    switch (p.fitType) {
    case 0:
        if (k[2] == 0)
            text.append("invalid");
        else
        {
            text.addf("Y = %.5g %s %.5g E(-t/%.5g)\rtau = %.5g msec", k[0], sign(k[1]), std::fabs(k[1]),
                         1.0 / k[2], 1.0 / k[2]);
            // The offset is worked out afresh from the window's measures 0 and 2 each time the
            // text is shown, so it follows the latest peak and fit.
            if (p.owner && computeEpspOffset(*p.owner) == 0)
                text.addf("\roffset = %.3g mV", Pref("AdPeak_epspOffset").doubleValue(0));
        }
        break;
    case 1:
        if (k[2] == 0 || k[4] == 0)
            text.append("invalid");
        else
            text.addf("Y = %.5g %s %.5g E(-%.5g t) %s %.5g E(-%.5g t)\rtau = %.5g, %.5g msec", k[0], sign(k[3]),
                         std::fabs(k[3]), k[4], sign(k[1]), std::fabs(k[1]), k[2], 1.0 / k[4], 1.0 / k[2]);
        break;
    case 2:
        text.addf("Y = %.5g + %.5G * x", k[0], k[1]);
        break;
    default:
        break;
    }
    return text.toNSString();
}

QString AdDialog::peakUnitText(const Peak& p) const
{
    if (p.peak_mode == kCount)
        return QStringLiteral("event#");
    if (p.peak_mode == kRatio || p.peakchan < 0 || p.peakchan >= kMaxChannels)
        return QString();
    const QString u = channels[p.peakchan].unitText();
    if (p.peak_mode == kSlopeRise || p.peak_mode == kSlopeFall)
        return QStringLiteral("val [%1/ms]").arg(u);
    return QStringLiteral("val [%1]").arg(u);
}

void AdDialog::redrawSweepView(bool rerender)
{
    if (rerender)
        needsRerender = 1;
    if (QWidget* v = isOpen() ? mainView() : nullptr)
        v->update();
}

void AdDialog::peaksUpdated() { updatePeakDialog(false); }

bool AdDialog::activate(bool becameMain)
{
    // The "A/D Option" menu is in the menu bar exactly while an A/D window is the key window.
    if (becameMain) {
        updatePeakDialog(false);
        EventDetectInfoDialog::setEventDetect(eventDetect.get());
        adOptionMenu().keyWindowMenu = true;
        // Its ticks and greyed items are set as it opens, by the application delegate (there is
        // none yet when the menu is first made).
        ApplicationNS::setMenuDelegate(adOptionMenu().nsMenu, NSApp()->delegate());
        adOptionMenu().insertInMainMenu(adOptionMenuPlace(), false);
    } else {
        cursorSet(cursorForID(0));
        adOptionMenu().removeFromMainMenu();
    }
    return dialogT::activate(becameMain);
}

void AdDialog::updatePeakDialog(bool redrawSweep, int64_t)
{
    PeakDialog& d = peakDialog();
    WindowNS* mine = isOpen() ? window() : nullptr;
    WindowNS* panel = d.isOpen() ? d.window() : nullptr;
    if (!isPeak || !mine || !mine->isVisibleNS()) {
        if (panel && panel->isVisibleNS())
            d.windowT::hide();
        return;
    }
    d.shownAd = this;
    if (redrawSweep)
        redrawSweepView(false);
    if (!panel)
        return;
    auto* controller = qobject_cast<PeakDialogNS*>(d.controller());
    const bool plotOn = peakPlot.enabled;
    if (plotOn)
        d.refreshPlotRange();
    if (!panel->isVisibleNS())
        panel->orderFront(); // the A/D window stays key
    if (QWidget* v = d.mainView())
        v->update();
    panel->setTitle(mine->title());

    const int sel = std::clamp<int>(selectedPeak, 0, kMeasureCount - 1);
    selectIndex(d, kPeakSelect, sel);
    Peak* m = peak(sel);
    const int mode = m ? m->peak_mode : -1;
    const int ch = m ? m->peakchan : -1;
    selectItemTag(d, kPeakMode, mode);

    if (mode == kRatio) {
        d.hideControl(kPeakChannel);
    } else {
        d.unhideControl(kPeakChannel);
        if (QComboBox* c = comboAt(d, kPeakChannel)) {
            selectIndex(d, kPeakChannel, ch + 1);
            if (auto* model = qobject_cast<QStandardItemModel*>(c->model()))
                for (int k = 1; k < c->count(); ++k)
                    if (QStandardItem* item = model->item(k))
                        item->setEnabled(channel_num >= k);
        }
    }

    bool allIgnored = true;
    for (int i = 0; i < peaks.count(); ++i)
        if (!peak(i)->ignore_me)
            allIgnored = false;
    d.setControlState(kPeakIgnore, allIgnored);
    if (QWidget* modeBox = d.viewWithTag(kPeakMode))
        if (QWidget* box = modeBox->parentWidget())
            box->setEnabled(!allIgnored);

    if (!m || ch < 0 || allIgnored) {
        hideAll(d, {kPeakMode, kPeakAuto, kPeakManual, kPeakUnit, kPeakValue, kPeakBaseValue, kPeakSearchLabel,
                       kPeakBaseLabel, kPeakFromCaption, kPeakWidthCaption, kPeakBaseFrom, kPeakBaseWidth,
                       kPeakBaseFromDisplay, kPeakSearchFrom, kPeakSearchWidth, kPeakSearchFromDisplay, kPeakPreCaption,
                       kPeakPre, kPeakPostCaption, kPeakPost, kPeakSmooth, kPeakFitText, kPeakFitType,
                       kPeakThresholdCaption, kPeakThreshold, kPeakKineticsLog, kPeakKineticsBox,
                       kPeakKineticsToCaption, kPeakKineticsFrom, kPeakKineticsCaption, kPeakKineticsTo});
    } else {
        d.unhideControl(kPeakMode);
        SlideTextEdit* pre = d.slideTextEdits(kPeakPre, 0)[0];
        if (mode == kSlopeRise || mode == kSlopeFall) {
            if (pre) {
                pre->integerValues = false;
                pre->linearStep = true;
                pre->step = 0.1f;
                pre->autoStep = false;
                pre->minValue = 3 * intervalMs();
                pre->maxValue = m->peak_search_width_ms;
                pre->format = cstring(int32_t(0));
                pre->format.append("%g");
            }
        } else {
            d.hideControl(kPeakSmooth);
            defaultSlideSettings(pre);
        }
        const bool automatic = isAutomatic(*m);
        if (mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth || mode == kCount) {
            showAll(d, true, {kPeakAuto, kPeakManual, kPeakKineticsLog, kPeakKineticsBox, kPeakKineticsToCaption,
                              kPeakKineticsFrom, kPeakKineticsCaption, kPeakKineticsTo});
            d.setControlState(kPeakAuto, automatic);
            d.setControlState(kPeakManual, !automatic);
            if (automatic && mode != kCount) {
                d.setString(kPeakPreCaption, QStringLiteral("peak average width [ms]:pre"));
                showAll(d, true, {kPeakPreCaption, kPeakPre, kPeakPostCaption, kPeakPost});
                d.setCStringf(kPeakPre, "%g", m->peak_width_pre_100us * 0.1);
                d.setCStringf(kPeakPost, "%g", m->peak_width_post_100us * 0.1);
            } else {
                hideAll(d, {kPeakPreCaption, kPeakPre, kPeakPostCaption, kPeakPost});
            }
        } else {
            hideAll(d, {kPeakAuto, kPeakManual, kPeakPostCaption, kPeakPost, kPeakKineticsLog, kPeakKineticsBox,
                        kPeakKineticsToCaption, kPeakKineticsFrom, kPeakKineticsCaption, kPeakKineticsTo});
            if (mode == kSlopeRise || mode == kSlopeFall) {
                d.unhideControl(kPeakPreCaption);
                d.unhideControl(kPeakPre);
                d.unhideControl(kPeakSmooth);
                d.setString(kPeakPreCaption, QStringLiteral("slope detect window [ms]"));
                d.setCStringf(kPeakPre, "%g", m->peak_width_pre_100us * 0.1);
                d.setControlState(kPeakSmooth, smoothenForSlope);
            } else {
                hideAll(d, {kPeakPreCaption, kPeakPre, kPeakPostCaption, kPeakPost});
            }
        }

        bool searchShown = false, baseShown = false;
        if (mode == kMean || mode == kTau || mode == kSlopeRise || mode == kSlopeFall || mode == kRatio ||
            mode == kCount) {
            d.setString(kPeakSearchLabel, mode == kRatio ? QStringLiteral("ratio") : QStringLiteral("range"));
            d.unhideControl(kPeakSearchLabel);
            d.hideControl(kPeakBaseLabel);
            searchShown = true;
        } else if (mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth) {
            d.setString(kPeakSearchLabel, QStringLiteral("peak"));
            d.setString(kPeakBaseLabel, QStringLiteral("base line"));
            d.unhideControl(kPeakSearchLabel);
            d.unhideControl(kPeakBaseLabel);
            searchShown = baseShown = true;
        } else {
            hideAll(d, {kPeakSearchLabel, kPeakBaseLabel});
        }
        showAll(d, automatic && (searchShown || baseShown), {kPeakFromCaption, kPeakWidthCaption});
        if (automatic && searchShown) {
            showAll(d, true, {kPeakSearchWidth, kPeakSearchFromDisplay});
            d.setCStringf(kPeakSearchWidth, "%g", m->peak_search_width_ms);
        } else {
            hideAll(d, {kPeakSearchWidth, kPeakSearchFromDisplay});
        }
        if (automatic && baseShown) {
            showAll(d, true, {kPeakBaseWidth, kPeakBaseFromDisplay});
            d.setCStringf(kPeakBaseWidth, "%g", m->baseline_width_ms);
        } else {
            hideAll(d, {kPeakBaseWidth, kPeakBaseFromDisplay});
        }
        if (mode == kChannelRatio) {
            // Field 11 holds the low end of the ratio trace's range, field 13 the high end.
            showAll(d, true, {kPeakBaseFrom, kPeakSearchFrom});
            d.setCStringf(kPeakBaseFrom, "%g", m->ratio_min);
            d.setCStringf(kPeakSearchFrom, "%g", m->ratio_max);
            hideAll(d, {kPeakUnit, kPeakValue});
        } else {
            d.showControl(kPeakSearchFrom, automatic && searchShown);
            if (automatic && searchShown)
                d.setCStringf(kPeakSearchFrom, "%g", m->peak_search_from_ms);
            d.showControl(kPeakBaseFrom, automatic && baseShown);
            if (automatic && baseShown)
                d.setCStringf(kPeakBaseFrom, "%g", m->baseline_from_ms);
            showAll(d, mode != kTau, {kPeakUnit, kPeakValue});
        }
        d.showControl(kPeakBaseValue, mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth);
        showAll(d, mode == kTau, {kPeakFitText, kPeakFitType});
        if (isOpen())
            showControl(kTagFit, mode == kTau);
        if (mode == kTau) {
            selectItemTag(d, kPeakFitType, m->fitType);
            d.setString(kPeakFitText, fitEquationText(*m).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        }
    }
    // The plot controls follow the plot switch (the ranges need a channel).
    d.setControlState(kPeakPlotSwitch, plotOn);
    showAll(d, plotOn, {kPeakPlotClear, kPeakReplot});
    showAll(d, plotOn && ch >= 0, {kPeakPlotPeakCaption, kPeakPlotBaseCaption, kPeakPlotPeakMin, kPeakPlotPeakMax});
    showAll(d, plotOn && ch >= 0 && (mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth),
            {kPeakPlotBaseMin, kPeakPlotBaseMax});
    // The plot part widens the panel by the width of the controls just shown in it.
    if (controller) {
        if (plotOn)
            controller->showPlotPart();
        else
            controller->hidePlotPart();
    }
    if (AdPeakPlotWindowT* plotWindow = peakPlotWindow(); plotOn && plotWindow && !plotWindow->isShown())
        plotWindow->show();
    showPeakValue();
    showAll(d, mode == kCount, {kPeakThresholdCaption, kPeakThreshold});
    if (!panel->isVisibleNS())
        panel->orderFront();
}

void AdDialog::PeakDialog::refreshPlotRange()
{
    if (!shownAd || !isOpen())
        return;
    const int sel = std::clamp<int>(shownAd->selectedPeak, 0, kMeasureCount - 1);
    const AdPeakPlot::Ranges& r = shownAd->peakPlot.ranges[size_t(sel)];
    setCStringf(kPeakPlotPeakMin, "%g", r.peakMin);
    setCStringf(kPeakPlotPeakMax, "%g", r.peakMax);
    setCStringf(kPeakPlotBaseMin, "%g", r.baseMin);
    setCStringf(kPeakPlotBaseMax, "%g", r.baseMax);
}

AdPeakPlotWindowT* AdDialog::peakPlotWindow() const
{
    return static_cast<AdPeakPlotWindowT*>(peakPlot.window.get());
}

void setAdWindowTitles(AdDialog* window, const QString& text)
{
    if (!window)
        return;
    window->setWindowTitle(text);
    auto* plotWindow = static_cast<AdPeakPlotWindowT*>(window->peakPlot.window.get());
    if (WindowNS* w = plotWindow && plotWindow->isOpen() ? plotWindow->window() : nullptr)
        w->setTitle(text);
}

int64_t AdDialog::openPeakPlot(bool show)
{
    // A window the user closed is opened again; an open one is only shown when asked.
    AdPeakPlotWindowT* plotWindow = peakPlotWindow();
    if (!plotWindow || !plotWindow->isOpen())
        return openPeakPlotWindow(&peakPlot, show) ? 0 : kErrGeneral;
    if (show)
        plotWindow->show();
    return 0;
}

bool AdDialog::isPeakPlotVisible() const
{
    AdPeakPlotWindowT* plotWindow = peakPlotWindow();
    return plotWindow && plotWindow->isShown();
}

void AdDialog::showPeakValue(int64_t)
{
    PeakDialog& d = peakDialog();
    if (!d.isOpen())
        return;
    const Peak* m = selectedMeasure();
    if (!m)
        return;
    const int mode = m->peak_mode;
    if (mode > kMaxMode || mode == kChannelRatio || mode == kTau)
        return;
    if (mode == kCount) {
        d.setString(kPeakUnit, QStringLiteral("event#"));
        setTextColor(d, kPeakValue, m->peakColor);
        d.setCStringf(kPeakValue, "%d", int(m->peakval));
        return;
    }
    if (mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth) {
        setTextColor(d, kPeakBaseValue, m->baseColor);
        d.setCStringf(kPeakBaseValue, "%8.3f", m->baseValue());
    }
    setTextColor(d, kPeakValue, m->peakColor);
    d.setCStringf(kPeakValue, "%8.3f", m->measuredValue());
    d.setString(kPeakUnit, peakUnitText(*m));
}

int64_t AdDialog::peakDialogAction(int64_t tag)
{
    if (tag < 1 || tag > 101)
        return 0;
    PeakDialog& d = peakDialog();
    Peak* m = selectedMeasure();
    if (!m)
        return 0;
    auto markHeader = [this] {
        if (!adWindowSettings().usePrefPeakSet)
            saveBackHeaderNeeded_ = true;
    };
    // Evaluates the measure again unless its levels were set by hand, then shows the result.
    auto evaluationTail = [&]() -> int64_t {
        const int mode = m->peak_mode;
        const bool manualLevels =
            m->is_peak_manual && (mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth || mode == kCount);
        if (!manualLevels)
            m->measure();
        showPeakValue();
        updatePeakDialog(true);
        markHeader();
        return 0;
    };
    const double value = d.getDouble(tag);
    switch (tag) {
    case kPeakSelect: {
        QComboBox* c = comboAt(d, tag);
        if (c && c->currentIndex() >= 0 && c->currentIndex() < kMeasureCount)
            selectedPeak = c->currentIndex();
        updatePeakDialog(true);
        return 0;
    }
    case kPeakChannel:
        if (QComboBox* c = comboAt(d, tag); c && c->currentIndex() >= 0)
            m->peakchan = c->currentIndex() - 1;
        return evaluationTail();
    case kPeakMode:
        if (QComboBox* c = comboAt(d, tag); c && c->currentIndex() >= 0)
            m->peak_mode = c->currentData().toInt();
        return evaluationTail();
    case kPeakFitType:
        if (QComboBox* c = comboAt(d, tag); c && c->currentIndex() >= 0)
            m->fitType = c->currentData().toInt();
        m->fitCurve();
        updatePeakDialog(true);
        markHeader();
        return 0;
    case kPeakBaseFrom:
        if (m->peak_mode == kChannelRatio) {
            m->ratio_min = value;
            redrawSweepView(false);
            markHeader();
            return 0;
        }
        m->baseline_from_ms = std::max(0.0, value);
        updatePeakDialog(true);
        return evaluationTail();
    case kPeakBaseWidth:
        m->baseline_width_ms = std::max(0.001, value);
        updatePeakDialog(true);
        return evaluationTail();
    case kPeakSearchFrom:
        if (m->peak_mode == kChannelRatio) {
            m->ratio_max = value;
            redrawSweepView(false);
            markHeader();
            return 0;
        }
        m->peak_search_from_ms = std::max(0.0, value);
        return evaluationTail();
    case kPeakSearchWidth:
        m->peak_search_width_ms = std::max(0.001, value);
        return evaluationTail();
    case kPeakAuto:
        m->is_peak_manual = false;
        return evaluationTail();
    case kPeakManual:
        m->is_peak_manual = true;
        return evaluationTail();
    case kPeakSmooth:
        smoothenForSlope = d.isControlOn(tag);
        return evaluationTail();
    case kPeakPre:
        m->peak_width_pre_100us = widthIn100us(value);
        return evaluationTail();
    case kPeakPost:
        m->peak_width_post_100us = widthIn100us(value);
        return evaluationTail();
    case kPeakSearchFromDisplay:
        if (m->peak_mode == kCount) {
            m->peak_search_from_ms = 0;
            m->peak_search_width_ms = std::max(0.001, duration * 1000);
        } else {
            const double s = disp_starttime, e = disp_stoptime;
            m->peak_search_from_ms = std::max(0.0, (s + (e - s) / 3) * 1000);
            m->peak_search_width_ms = std::max(0.001, (e - s) * 333.3);
        }
        return evaluationTail();
    case kPeakBaseFromDisplay: {
        const double s = disp_starttime, e = disp_stoptime;
        m->baseline_from_ms = std::max(0.0, (s + (e - s) / 3) * 1000);
        m->baseline_width_ms = std::max(0.001, (e - s) * 333.3);
        updatePeakDialog(true);
        return 0;
    }
    case kPeakIgnore: {
        const bool on = d.isControlOn(tag);
        for (int i = 0; i < peaks.count(); ++i)
            peak(i)->ignore_me = on;
        updatePeakDialog(true);
        saveBackHeaderNeeded_ = true;
        return 0;
    }
    case kPeakPlotClear:
        if (peakPlot.enabled) {
            if (int64_t st = openPeakPlot(true))
                return st;
            peakPlot.clearData();
            if (peakPlot.invalidate)
                peakPlot.invalidate();
        }
        return 0;
    case kPeakReplot:
        if (peakPlot.enabled)
            return replotPeaks();
        updatePeakDialog(false);
        return 0;
    case kPeakBaseValue:
    case kPeakValue: {
        RGB16* colour = tag == kPeakBaseValue ? m->baseColor : m->peakColor;
        if (!colour)
            return 0;
        uint16_t rgb[3] = {colour->red, colour->green, colour->blue};
        if (!runAdColourPicker(rgb))
            return 0;
        colour->red = rgb[0];
        colour->green = rgb[1];
        colour->blue = rgb[2];
        updatePeakDialog(true);
        needsRerender = 1;
        if (isOpen())
            invalidate(nullptr);
        return 0;
    }
    case kPeakPlotSwitch: {
        int64_t st = 0;
        peakPlot.enabled = d.isControlOn(tag);
        if (peakPlot.enabled) {
            if (!peakPlotWindow() || !peakPlotWindow()->isOpen())
                st = openPeakPlot(true);
            windowT::select(&d);
        } else if (isPeakPlotVisible()) {
            peakPlotWindow()->hide();
        }
        updatePeakDialog(true);
        return st;
    }
    case kPeakPlotPeakMin:
    case kPeakPlotPeakMax:
    case kPeakPlotBaseMin:
    case kPeakPlotBaseMax: {
        AdPeakPlot::Ranges& r = peakPlot.ranges[size_t(std::clamp<int>(selectedPeak, 0, kMeasureCount - 1))];
        double* stored[] = {&r.peakMin, &r.peakMax, &r.baseMin, &r.baseMax};
        double& target = *stored[tag - kPeakPlotPeakMin];
        const double typed = double(d.getFloat(tag));
        if (typed == target)
            return 0;
        target = typed;
        if (peakPlot.invalidate)
            peakPlot.invalidate();
        return 0;
    }
    case kPeakKineticsLog: {
        const QString title = kineticsText(true, -1, false);
        const QString row = kineticsText(false, -1, false);
        // A measure that is not valid has no kinetics: nothing is written, not even blank lines.
        const QString text = title.isEmpty() && row.isEmpty() ? QString() : title + QStringLiteral("\n%1\n").arg(row);
        if (text.size() >= 2)
            if (MyTextEditWindow* log = logWindow())
                log->appendText(true, text);
        return 0;
    }
    case kPeakThreshold:
        return evaluationTail();
    default:
        return 0;
    }
}

// ---- event count, kinetics, replot -----------------------------------------------------------

namespace {

// One channel of the window's sweep in its physical units, as the count detector reads it.
class AdCountEventTrace : public EventDetectTrace {
public:
    AdCountEventTrace(AdDialog& w, int channel) : w_(w), channel_(channel), data_(w.channelData(channel)) {}
    bool isDataReady() const override { return data_ != nullptr; }
    int64_t dataLength() const override { return data_ ? std::max(0, w_.sampling_num) : 0; }
    double valueAt(int64_t i) const override
    {
        const AdConvChannel& ch = w_.channels[channel_];
        return (double(data_[i]) - ch.scale0) * ch.scale;
    }
    double intervalMs() const override { return w_.intervalSec() * 1000.0; }

private:
    AdDialog& w_;
    int channel_;
    const short* data_;
};

// The integer part of a window edge in samples. An edge past every index a sweep can have (a
// window typed as 1e30 ms, or as more than a double holds) is pinned far beyond the sweep, where
// the detection's own clipping to the sweep takes it; converted as it is, it has no defined value.
int64_t countWindowIndex(double samples)
{
    constexpr double kFar = 9.0e18;
    if (std::isnan(samples))
        return 0;
    if (samples >= kFar)
        return int64_t(kFar);
    if (samples <= -kFar)
        return -int64_t(kFar);
    return int64_t(samples);
}

// The largest rise (or fall) over two samples in x[a .. a+m-1], first maximum kept; 0 below
// three samples.
int kineticsSteepest(const short* x, int64_t a, int64_t m, bool rising)
{
    int best = 0;
    bool any = false;
    for (int64_t i = 0; i + 2 <= m - 1; ++i) {
        const int d = rising ? int(x[a + i + 2]) - int(x[a + i]) : int(x[a + i]) - int(x[a + i + 2]);
        if (!any || d > best) {
            best = d;
            any = true;
        }
    }
    return best;
}

} // namespace

statusT AdDialog::countEvents(Peak& p)
{
    EventDetect detector;
    for (int s = 0; s < 4; ++s)
        detector.sets[s].usesw = s == 0;
    float threshold = 0;
    if (PeakDialog* d = peakDialogIfMade(); d && d->isOpen())
        threshold = d->getFloat(kPeakThreshold);
    detector.sets[0].detectThresReal = threshold;
    detector.chan = p.peakchan;
    statusT st = kErrGeneral;
    if (p.peakchan >= 0 && p.peakchan < std::min<int>(channel_num, kMaxChannels)) {
        const AdCountEventTrace trace(*this, p.peakchan);
        const double dt = intervalMs();
        int64_t first = 1, last = 1;
        if (dt > 0) {
            first = countWindowIndex(p.peak_search_from_ms / dt);
            last = countWindowIndex((p.peak_search_from_ms + p.peak_search_width_ms) / dt);
        }
        st = detector.detectRange(trace, first, last);
    }
    p.eventPositions.resize(0);
    if (st == 0) {
        const listT<EventDetectUnit>& events = detector.sets[0].events;
        // The value holds 16 bits, as in the sweep's header: a count past it is held at the
        // largest rather than wrapping round to a negative one; every position is kept.
        p.peakval = int16_t(std::min<int64_t>(events.count(), INT16_MAX));
        if (p.eventPositions.resize(events.count()) != 0)
            return kErrNoMemory;
        for (int64_t k = 0; k < events.count(); ++k)
            *p.eventPositions.elementAt(k) = int(eventDetectPeakPoint(*events.elementAt(k)));
    }
    return st;
}

QString AdDialog::kineticsText(bool withHeader, int index, bool compact)
{
    Peak* m = index < 0 ? selectedMeasure() : peak(index);
    if (!m || !m->isValid())
        return QString();
    const float from = Pref(QString::fromLatin1(kKineticsFromKey)).floatValue(0);
    const float to = Pref(QString::fromLatin1(kKineticsToKey)).floatValue(0);
    const int ch = m->peakchan;
    const AdConvChannel& chan = channels[ch];
    const QString unit = chan.unitText();
    QString out;
    if (withHeader) {
        if (!compact)
            out += QStringLiteral("data id\tkinetics [msec]: peak at\tpeak amp\tbase");
        else
            out += QStringLiteral("kinetics [msec]: peak at");
        out += QString::asprintf("\trise time(%.1f\u2014%.1f%%)\tmax slope of rising phase [", double(from), double(to));
        out += unit + QString::asprintf("/msec]\tfall time(%.1f\u2014%.1f%%)\tmax slope of falling phase [",
                                        double(from), double(to));
        out += unit + QString::asprintf("/msec]\tduration(%.1f%%)\thalf width", double(from));
        return out;
    }
    const short* x = channelData(ch);
    const int64_t n = std::max(0, sampling_num);
    if (!x || n <= 0)
        return QString();
    const int64_t peakAt = std::clamp<int64_t>(m->peak_time_u, 0, n - 1);
    const int b = m->base, v = m->peakval;
    const float d = float(v - b);
    const int levelFrom = b + int(from * d / 100.0f);
    const int levelTo = b + int(to * d / 100.0f);
    const int levelHalf = b + int(50.0f * d / 100.0f);
    const bool upward = v > b;
    auto reached = [&](int64_t k, int level) { return upward ? x[k] <= level : x[k] >= level; };
    auto backward = [&](int level) {
        for (int64_t k = peakAt; k >= 0; --k)
            if (reached(k, level))
                return k;
        return int64_t(-1);
    };
    auto forward = [&](int level) {
        for (int64_t k = peakAt; k < n; ++k)
            if (reached(k, level))
                return k;
        return n;
    };
    const int64_t rF = backward(levelFrom), rT = backward(levelTo), rH = backward(levelHalf);
    const int64_t fF = forward(levelFrom), fT = forward(levelTo), fH = forward(levelHalf);
    const double dt = intervalMs();
    auto slope = [&](int64_t a, int64_t end, bool rising) {
        if (a < 0 || end <= a)
            return 0.0;
        return kineticsSteepest(x, a, end - a, rising) * chan.scale / (2 * dt);
    };
    if (!compact)
        out += dataIDString() + QLatin1Char('\t');
    out += QString::asprintf("%f", double(peakAt) * dt);
    if (!compact) {
        double second = 0;
        if (m->peak_mode == kTau)
            second = m->fitType == 1 && m->k[2] != 0 ? 1.0 / m->k[2] : 0.0;
        else
            second = (double(b) - chan.scale0) * chan.scale;
        out += QString::asprintf("\t%f\t%f", m->measuredValue(), second);
    }
    const bool rise = rF >= 0 && rT >= 0;
    const bool fall = fF < n && fT < n;
    out += rise ? QString::asprintf("\t%.2f\t%f", double(rT - rF) * dt, slope(rF, fF, true))
                : QStringLiteral("\tnot determined\tnot determined");
    // The fall's steepest slope is searched from the rise's to-level point; without one, from the peak.
    out += fall ? QString::asprintf("\t%.2f\t%f", double(fF - fT) * dt, slope(rT >= 0 ? rT : peakAt, fT, false))
                : QStringLiteral("\tnot determined\tnot determined");
    out += rise && fall ? QString::asprintf("\t%.2f", double(fF - rF) * dt) : QStringLiteral("\tnot determined");
    out += rH >= 0 && fH < n ? QString::asprintf("\t%.2f", double(fH - rH) * dt) : QStringLiteral("\tnot determined");
    return out;
}

namespace {

// "DialogPeakReplot": the three choices of a replot, bound to their preferences, and the two
// items that end it.
struct ReplotChoice {
    int64_t tag;
    const char* key;
    const char* title;
};
constexpr ReplotChoice kReplotChoices[] = {
    {3, "DialogPeakReplot_replotRecalc", "measure every sweep again"},
    {4, "DialogPeakReplot_replotAllSweeps", "from the first sweep of the file"},
    {5, "DialogPeakReplot_createAverage", "average 10 sweeps from the first"},
};

WindowNS* buildDialogPeakReplot(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(300, 300), QSizeF(300, 150)), WindowNS::Titled);
    w->setTitle(QStringLiteral("replot"));
    auto* layout = new QVBoxLayout(w->contentView());
    for (const ReplotChoice& c : kReplotChoices)
        layout->addWidget(taggedAction(new QCheckBox(QString::fromLatin1(c.title)), c.tag, owner));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(taggedAction(new QPushButton(QStringLiteral("Cancel")), 2, owner));
    buttons->addWidget(taggedAction(new QPushButton(QStringLiteral("Replot")), 1, owner));
    layout->addLayout(buttons);
    return w;
}

// Runs the replot dialog: true when the user chose Replot (the choices are then in the
// preferences), false on Cancel.
bool runReplotDialog(windowT* sheetParent)
{
    static bool registered = false;
    if (!registered) {
        nibNS::registerNib(QString::fromLatin1(AdDialog::kReplotNibName), buildDialogPeakReplot);
        registered = true;
    }
    dialogT d(AdDialog::kReplotNibName, nullptr, AdDialog::kReplotHelpAnchor);
    if (!d.isOpen())
        return false;
    for (const ReplotChoice& c : kReplotChoices)
        d.turnControl(c.tag, Pref(QString::fromLatin1(c.key)).getBool(false), true);
    // A sheet on the panel it came from; closing the dialog takes it off.
    if (sheetParent && sheetParent->isOpen())
        d.beginSheet(sheetParent);
    int64_t item = 0;
    while (item != 1 && item != 2)
        item = d.runModalLoop(false);
    if (item == 1)
        for (const ReplotChoice& c : kReplotChoices)
            Pref(QString::fromLatin1(c.key)).setValue(QVariant(d.isControlOn(c.tag)));
    d.close();
    return item == 1;
}

} // namespace

int64_t AdDialog::replotPeaks()
{
    if (!runReplotDialog(&peakDialog()))
        return 0;
    const bool recalc = Pref(QStringLiteral("DialogPeakReplot_replotRecalc")).getBool(false);
    if (int64_t st = openPeakPlot(true))
        return st;
    // The plot the sweeps go into comes forward, also when it was open behind other windows.
    windowT::select(peakPlotWindow());
    if (statusT st = openLoadFileFork())
        return st;
    const int64_t home = fpos;
    AdPeakSet own{};
    toPeakSet(&own);
    const bool allSweeps = Pref(QStringLiteral("DialogPeakReplot_replotAllSweeps")).getBool(false);
    auto step = [&](int whence, int count) -> statusT {
        return recalc ? readSweepKeepingSettings(whence, count, 1) : readPacket(whence, count, true, nullptr);
    };
    statusT st = step(allSweeps ? 0 : 1, 0);
    if (st != 0) {
        loadFile.close();
        return st;
    }
    const int64_t first = fpos;
    peakPlot.clearData();
    do {
        if (recalc)
            measureAll();
        peakPlot.addSweep(*this);
        do
            st = step(1, 1);
        while (st == 272);
    } while (st == 0);
    if (!peakPlot.units.empty())
        peakPlot.xMax = double(peakPlot.units.back().x);
    if (peakPlot.invalidate)
        peakPlot.invalidate();
    if (loadFile.refnum != 0)
        loadFile.close();
    loadFile.refnum = 0;

    if (Pref(QStringLiteral("DialogPeakReplot_createAverage")).getBool(false)) {
        auto readFirst = [&] {
            if (first >= 0) {
                fpos = first;
                header_overwritable = false;
            }
            return readSweep(first >= 0 ? 1 : 0, 0, 0);
        };
        readFirst();
        AdPeakSet prefSet{};
        static_assert(sizeof prefSet == AdWindowSettings::kPeakSetSize);
        std::memcpy(&prefSet, adWindowSettings().prefPeakSet.data(), sizeof prefSet);
        fromPeakSet(&prefSet, false);
        averageCount = 10;
        if (isOpen()) {
            setInt(kTagAverageCount, 10);
            action(kTagAverage);
        }
        AdDialogMean& mean = sharedAdDialogMean();
        mean.selectedPeak = 2;
        mean.measureAll();
        fromPeakSet(&own, false);
        readFirst();
        if (mean.isOpen())
            windowT::select(&mean);
    } else {
        fpos = home;
        header_overwritable = false;
        readSweepKeepingSettings(1, 0, 0);
        fromPeakSet(&own, false);
    }
    updatePeakDialog(false);
    return 0;
}

// ---- the controller's parts ------------------------------------------------------------------

void PeakDialogNS::showPlotPart()
{
    if (!plotPart)
        return;
    plotPart->show();
    // The part and the spacing before it are added to the panel's width, so that the controls
    // beside it keep theirs; a part already shown changes the width only by what its controls
    // now need more or less (the range fields come and go with the measure's channel).
    const QLayout* row = plotPart->parentWidget() ? plotPart->parentWidget()->layout() : nullptr;
    const int width = plotPart->sizeHint().width() + (row ? std::max(0, row->spacing()) : 0);
    const int grow = width - plotPartWidth_;
    plotPartWidth_ = width;
    if (grow == 0)
        return;
    if (auto* top = qobject_cast<WindowNS*>(plotPart->window())) {
        const QRectF f = top->frame();
        top->setFrame(QRectF(f.topLeft(), QSizeF(std::max(1.0, std::fabs(f.width()) + grow), f.height())), true);
    }
}

void PeakDialogNS::hidePlotPart()
{
    if (!plotPart || plotPart->isHidden())
        return;
    plotPart->hide();
    if (auto* top = qobject_cast<WindowNS*>(plotPart->window())) {
        const QRectF f = top->frame();
        top->setFrame(QRectF(f.topLeft(), QSizeF(std::max(1.0, std::fabs(f.width()) - plotPartWidth_), f.height())),
                      true);
    }
    plotPartWidth_ = 0;
}

double PeakDialogNS::peakSecondaryValue(const AdPeak::Peak& p)
{
    if (p.peak_mode == AdPeak::kTau)
        return p.fitType == 1 && p.k[2] != 0 ? 1.0 / p.k[2] : 0.0;
    return p.baseValue();
}

void PeakDialogNS::setAd(AdDialogMultiSweep* overlay) { ad_ = overlay; }

QString PeakDialogNS::cellText(int identifier, int row)
{
    if (!ad_ || identifier < 1000 || row < 0)
        return QString();
    std::vector<AdDialogMultiSweep::SweepParam> traces;
    ad_->listTraces(&traces);
    if (size_t(row) >= traces.size())
        return QString();
    const AdDialogMultiSweep::SweepParam& t = traces[size_t(row)];
    AdMeanT* group = ad_->groups.elementAt(t.group);
    if (!group || !group->first())
        return QString();
    // A sweep of the group, or for its mean the group's first record.
    AdDialog* record = t.sweep >= 0 && t.sweep < group->count() ? group->elementAt(t.sweep) : group->first();
    if (!record)
        return QString();
    if (identifier == 1000)
        return record->dataIDString().left(11);
    const int k = (identifier - 1001) / 2;
    AdPeak::Peak* own = ad_->peak(k);
    AdPeak::Peak* m = record->peak(k);
    if (!own || !m || !own->isValid() || own->ignore_me || !m->resultValid || m->measure() != 0)
        return QString();
    if ((identifier - 1001) % 2 == 0)
        return QString::asprintf("%.4f", m->measuredValue());
    const int mode = m->peak_mode;
    if (record->exp_time_of_peak_calc != record->exp_time || mode == AdPeak::kMean || mode == AdPeak::kSlopeRise ||
        mode == AdPeak::kSlopeFall || mode == AdPeak::kRatio || mode == AdPeak::kCount ||
        (mode == AdPeak::kTau && m->fitType != 1))
        return QString();
    return QString::asprintf("%.4f", peakSecondaryValue(*m));
}

void PeakDialogNS::reloadData()
{
    if (!table_) {
        table_ = tableviewExtern ? tableviewExtern->findChild<QTableWidget*>(QStringLiteral("peakTable")) : nullptr;
        if (!table_)
            return;
    }
    std::vector<AdDialogMultiSweep::SweepParam> traces;
    if (ad_)
        ad_->listTraces(&traces);
    table_->setRowCount(int(traces.size()));
    for (int r = 0; r < int(traces.size()); ++r)
        for (int c = 0; c < table_->columnCount(); ++c) {
            const int identifier = c == 0 ? 1000 : 1000 + c;
            table_->setItem(r, c, new QTableWidgetItem(cellText(identifier, r)));
        }
}

void PeakDialogNS::setColumnHeader(int identifier, const QString& title)
{
    if (!table_)
        reloadData();
    const int column = identifier == 1000 ? 0 : identifier - 1000;
    if (table_ && column >= 0 && column < table_->columnCount())
        table_->setHorizontalHeaderItem(column, new QTableWidgetItem(title));
}

void PeakDialogNS::showTableView()
{
    if (!tableviewExtern || !tableviewExtern->isHidden())
        return;
    tableviewExtern->show();
    // The panel widens by the table and the spacing before it.
    const QLayout* row = tableviewExtern->parentWidget() ? tableviewExtern->parentWidget()->layout() : nullptr;
    tableWidth_ = tableviewExtern->width() + (row ? std::max(0, row->spacing()) : 0);
    if (auto* top = qobject_cast<WindowNS*>(tableviewExtern->window())) {
        const QRectF f = top->frame();
        top->setFrame(QRectF(f.topLeft(), QSizeF(std::fabs(f.width()) + tableWidth_, f.height())), true);
    }
}

void PeakDialogNS::hideTableView()
{
    if (!tableviewExtern || tableviewExtern->isHidden())
        return;
    tableviewExtern->hide();
    if (auto* top = qobject_cast<WindowNS*>(tableviewExtern->window())) {
        const QRectF f = top->frame();
        top->setFrame(QRectF(f.topLeft(), QSizeF(std::max(1.0, std::fabs(f.width()) - tableWidth_), f.height())), true);
    }
    tableWidth_ = 0;
}

bool PeakDialogNS::copyTableText()
{
    const QString text = ad_ ? ad_->peakTableText() : QString();
    if (text.isEmpty())
        return false;
    QApplication::clipboard()->setText(text);
    return true;
}
