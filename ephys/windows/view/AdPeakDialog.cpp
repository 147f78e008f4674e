// The shared peak panel of the A/D windows: its layout, the panel object, and the A/D window's
// side of it (bringing the panel in step, showing the value, taking a control's value).

#include "AdDialog.h"
#include "AdOptionMenu.h"
#include "CursorNS.h"
#include "AdWindowSettings.h"
#include "ControlActionNS.h"
#include "PeakDialogNS.h"
#include "SlideTextEdit.h"
#include "SlideTextEditNS.h"
#include "WindowNS.h"
#include "eventDetectInfo.h"
#include "formBuilding.h"
#include "messageT.h"
#include "qvStatus.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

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

SlideTextEditNS* field(int64_t tag, WindowControllerNS* owner)
{
    auto* f = tagged(new SlideTextEditNS, tag);
    f->setMaximumWidth(80);
    setControlActionNS(f, "action:", owner);
    return f;
}

template <class W>
W* acting(W* w, int64_t tag, WindowControllerNS* owner)
{
    tagged(w, tag);
    setControlActionNS(w, "action:", owner);
    return w;
}

// "DialogPeak": the measure and its channel at the top, the mode box with the fit choice, the
// two windows (base line and search range), the averaging widths and the value.
WindowNS* buildDialogPeak(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(700, 200), QSizeF(320, 420)), WindowNS::Titled | WindowNS::Closable);
    w->setTitle(QString());
    auto* outer = new QVBoxLayout(w->contentView());
    auto* main = new QWidget;
    outer->addWidget(main);
    auto* layout = new QVBoxLayout(main);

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
    top->addWidget(acting(new QCheckBox(QStringLiteral("ignore")), AdDialog::kPeakIgnore, owner));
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
    boxLayout->addWidget(acting(new QRadioButton(QStringLiteral("auto")), AdDialog::kPeakAuto, owner), 1, 0);
    boxLayout->addWidget(acting(new QRadioButton(QStringLiteral("manual")), AdDialog::kPeakManual, owner), 1, 1);
    boxLayout->addWidget(acting(new QCheckBox(QStringLiteral("smooth")), AdDialog::kPeakSmooth, owner), 1, 2);
    layout->addWidget(box);

    auto* windows = new QGridLayout;
    windows->addWidget(tagged(new QLabel(QStringLiteral("from [ms]")), AdDialog::kPeakFromCaption), 0, 1);
    windows->addWidget(tagged(new QLabel(QStringLiteral("width [ms]")), AdDialog::kPeakWidthCaption), 0, 2);
    windows->addWidget(tagged(new QLabel(QStringLiteral("base line")), AdDialog::kPeakBaseLabel), 1, 0);
    windows->addWidget(field(AdDialog::kPeakBaseFrom, owner), 1, 1);
    windows->addWidget(field(AdDialog::kPeakBaseWidth, owner), 1, 2);
    windows->addWidget(acting(new QPushButton(QStringLiteral("display")), AdDialog::kPeakBaseFromDisplay, owner), 1, 3);
    windows->addWidget(tagged(new QLabel(QStringLiteral("peak")), AdDialog::kPeakSearchLabel), 2, 0);
    windows->addWidget(field(AdDialog::kPeakSearchFrom, owner), 2, 1);
    windows->addWidget(field(AdDialog::kPeakSearchWidth, owner), 2, 2);
    windows->addWidget(acting(new QPushButton(QStringLiteral("display")), AdDialog::kPeakSearchFromDisplay, owner), 2, 3);
    windows->addWidget(tagged(new QLabel(QStringLiteral("peak average width [ms]:pre")), AdDialog::kPeakPreCaption), 3, 0);
    windows->addWidget(field(AdDialog::kPeakPre, owner), 3, 1);
    windows->addWidget(tagged(new QLabel(QStringLiteral("post")), AdDialog::kPeakPostCaption), 3, 2);
    windows->addWidget(field(AdDialog::kPeakPost, owner), 3, 3);
    layout->addLayout(windows);

    auto* fitText = tagged(new QLabel, AdDialog::kPeakFitText);
    fitText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fitText);

    auto* values = new QHBoxLayout;
    values->addWidget(tagged(new QLabel, AdDialog::kPeakBaseValue));
    values->addWidget(tagged(new QLabel, AdDialog::kPeakValue));
    values->addWidget(tagged(new QLabel, AdDialog::kPeakUnit));
    layout->addLayout(values);
    layout->addStretch(1);

    if (auto* c = qobject_cast<PeakDialogNS*>(owner))
        c->peakMainView = main;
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
    auto* label = qobject_cast<QLabel*>(w.viewWithTag(tag));
    if (!label || !color)
        return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText,
                 QColor::fromRgbF(float(color->red / 65535.0), float(color->green / 65535.0),
                                  float(color->blue / 65535.0), 1.0f));
    label->setPalette(pal);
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
    for (int64_t tag : {kPeakSearchFrom, kPeakSearchWidth, kPeakBaseFrom, kPeakBaseWidth, kPeakPre, kPeakPost})
        defaultSlideSettings(slideTextEdits(tag, 0)[0]);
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
        w->turnControl(kTagPeakSwitch, false, true);
    w->updatePeakDialog(true);
}

int64_t AdDialog::PeakDialog::doCommand(messageT* msg)
{
    if (!msg)
        return 270;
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
            text.addf("Y = %.5g %s %.5g E(-t/%.5g)\rtau = %.5g msec", k[0], sign(k[1]), std::fabs(k[1]),
                         1.0 / k[2], 1.0 / k[2]);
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
    const char* unit = channels[p.peakchan].scaleUnit;
    const QString u = QString::fromUtf8(unit, int(strnlen(unit, sizeof channels[p.peakchan].scaleUnit)));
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
        adOptionMenu().insertInMainMenu(nullptr, false);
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
    if (!panel->isVisibleNS())
        d.show();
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
    d.turnControl(kPeakIgnore, allIgnored, true);
    if (QWidget* modeBox = d.viewWithTag(kPeakMode))
        if (QWidget* box = modeBox->parentWidget())
            box->setEnabled(!allIgnored);

    if (!m || ch < 0 || allIgnored) {
        hideAll(d, {kPeakMode, kPeakAuto, kPeakManual, kPeakUnit, kPeakValue, kPeakBaseValue, kPeakSearchLabel,
                       kPeakBaseLabel, kPeakFromCaption, kPeakWidthCaption, kPeakBaseFrom, kPeakBaseWidth,
                       kPeakBaseFromDisplay, kPeakSearchFrom, kPeakSearchWidth, kPeakSearchFromDisplay, kPeakPreCaption,
                       kPeakPre, kPeakPostCaption, kPeakPost, kPeakSmooth, kPeakFitText, kPeakFitType});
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
            d.unhideControl(kPeakAuto);
            d.unhideControl(kPeakManual);
            d.turnControl(kPeakAuto, automatic, true);
            d.turnControl(kPeakManual, !automatic, true);
            if (automatic && mode != kCount) {
                d.setString(kPeakPreCaption, QStringLiteral("peak average width [ms]:pre"));
                showAll(d, true, {kPeakPreCaption, kPeakPre, kPeakPostCaption, kPeakPost});
                d.setCStringf(kPeakPre, "%g", m->peak_width_pre_100us * 0.1);
                d.setCStringf(kPeakPost, "%g", m->peak_width_post_100us * 0.1);
            } else {
                hideAll(d, {kPeakPreCaption, kPeakPre, kPeakPostCaption, kPeakPost});
            }
        } else {
            hideAll(d, {kPeakAuto, kPeakManual, kPeakPostCaption, kPeakPost});
            if (mode == kSlopeRise || mode == kSlopeFall) {
                d.unhideControl(kPeakPreCaption);
                d.unhideControl(kPeakPre);
                d.unhideControl(kPeakSmooth);
                d.setString(kPeakPreCaption, QStringLiteral("slope detect window [ms]"));
                d.setCStringf(kPeakPre, "%g", m->peak_width_pre_100us * 0.1);
                d.turnControl(kPeakSmooth, smoothenForSlope, true);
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
        if (mode == kTau) {
            selectItemTag(d, kPeakFitType, m->fitType);
            d.setString(kPeakFitText, fitEquationText(*m).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        }
    }
    showPeakValue();
    if (!panel->isVisibleNS())
        d.show();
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
    default:
        return 0;
    }
}
