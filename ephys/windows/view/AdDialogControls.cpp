// The controls of the A/D window: the legend and control texts, the action handler by tag, the
// readout under the mouse, the scroll wheel over the display panels and the context menu.

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ephys/windows/view/StepSliderNS.h"
#include "ephys/windows/view/AdCopyToLayout.h"

#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/AdDisplayMath.h"
#include "ephys/data/AdFilter.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/windows/AdSummaryText.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ControlActionNS.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "ui/CursorNS.h"
#include "platform/gui/GeometryNS.h"
#include "ui/ModalDialogNS.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/EventNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEdit.h"
#include "ui/ViewCategoriesNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"
#include "core/textFormat.h"
#include "core/fractionOfSecond.h"
#include "ui/windowList.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QPalette>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

namespace {


// Controls set by the program must not report back as if the user had moved them.
template <class F>
void quietly(QWidget* w, F&& f)
{
    if (!w)
        return;
    const QSignalBlocker block(w);
    f(w);
}

double physical(const AdConvChannel& ch, double count) { return (count - ch.scale0) * ch.scale; }

QColor channelColour(int c) { return adChannelColor(c); }

// Per-panel tags: [panel][which].
constexpr int64_t kShownTag[2] = {AdDialog::kTagShown1, AdDialog::kTagShown2};
constexpr int64_t kChannelTag[2] = {AdDialog::kTagChannel1, AdDialog::kTagChannel2};
constexpr int64_t kGainTag[2] = {AdDialog::kTagGain1, AdDialog::kTagGain2};
constexpr int64_t kOffsetTag[2] = {AdDialog::kTagOffset1, AdDialog::kTagOffset2};
constexpr int64_t kFilterTag[2] = {AdDialog::kTagFilter1, AdDialog::kTagFilter2};
constexpr int64_t kReadoutTag[2] = {AdDialog::kTagReadout1, AdDialog::kTagReadout2};

// Control titles: buttons show the text as their title, other controls as their value.
void setTitleOrText(windowT& w, int64_t tag, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w.viewWithTag(tag)))
        b->setText(text);
    else
        w.setString(tag, text);
}

// A number typed by the user: "." whatever the locale; 0 when there is none.
double typedNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// "dialogAdInputDispFromTo": from (5), to (7) and width (9) of the displayed range.
WindowNS* buildTimeRangeDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(300, 140)), WindowNS::Titled);
    w->setTitle(QStringLiteral("Display range"));
    auto* layout = new QGridLayout(w->contentView());
    const char* labels[] = {"from", "to", "width"};
    const int64_t tags[] = {5, 7, 9};
    for (int i = 0; i < 3; ++i) {
        layout->addWidget(new QLabel(QString::fromLatin1(labels[i])), i, 0);
        auto* f = new SlideTextEditNS;
        QVControl::setTag(f, tags[i]);
        setControlActionNS(f, "action:", owner);
        layout->addWidget(f, i, 1);
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    QVControl::setTag(cancel, 2);
    setControlActionNS(cancel, "action:", owner);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    QVControl::setTag(ok, 1);
    setControlActionNS(ok, "action:", owner);
    layout->addWidget(cancel, 3, 0);
    layout->addWidget(ok, 3, 1);
    return w;
}

} // namespace

int64_t AdDialog::runTimeRangeDialog()
{
    static bool registered = false;
    if (!registered) {
        nibNS::registerNib(QStringLiteral("dialogAdInputDispFromTo"), buildTimeRangeDialog);
        registered = true;
    }
    dialogT d("dialogAdInputDispFromTo");
    if (!d.isOpen())
        return 256;
    if (isOpen()) {
        const rectT<double> mine = windowT::getRect(this, 0x21);
        d.moveTo(vec2<double>(mine.o.x + 100, mine.o.y + 200));
        windowT::keepOnScreen(&d, false);
    }
    for (SlideTextEdit* te : d.slideTextEdits(5, 7, 9))
        if (te) {
            te->integerValues = false;
            te->minValue = -134217727.0;
            te->maxValue = 134217727.0;
        }
    double from = disp_starttime, to = disp_stoptime, width = to - from;
    for (;;) {
        const QString shownFrom = QString::asprintf("%.3f", from), shownTo = QString::asprintf("%.3f", to),
                      shownWidth = QString::asprintf("%.3f", width);
        d.setString(5, shownFrom);
        d.setString(7, shownTo);
        d.setString(9, shownWidth);
        const int64_t item = d.runModalLoop(false);
        if (item == 2) {
            d.close();
            return 257;
        }
        if (item == 1) {
            // The fields show three decimals: an end the user left alone keeps its exact value,
            // and only a field typed into (without Return, so not yet taken) counts as edited.
            if (d.getString(5) != shownFrom)
                from = typedNumber(d.getString(5));
            if (d.getString(7) != shownTo)
                to = typedNumber(d.getString(7));
            else if (d.getString(9) != shownWidth)
                to = from + typedNumber(d.getString(9));
            break;
        }
        if (item == 5) {
            from = typedNumber(d.getString(5));
        } else if (item == 7) {
            to = typedNumber(d.getString(7));
            width = to - from;
        } else if (item == 9) {
            width = typedNumber(d.getString(9));
            to = from + width;
        }
    }
    d.close();
    setDisplayRange(from, to);
    updateLegend(true);
    displayChanged();
    return 0;
}

int64_t AdDialog::runGainDialog(int channel)
{
    if (channel < 0 || channel >= std::clamp<int32_t>(channel_num, 0, kMaxChannels))
        return 0;
    AdConvChannel& ch = channels[channel];
    QString text = QString::asprintf("%.3f", addisp::roundSignificant3(ch.gain * ch.scale / 10.0));
    const QPointF m = geomNS::mouseLocation();
    const double origin[2] = {m.x(), m.y()};
    const int64_t st = GetTextDialogPlain(&text, QStringLiteral("Gain / div ?"), origin, nullptr, false, 0);
    if (st != 0 || ch.scale == 0)
        return st;
    ch.gain = uint16_t(addisp::gainFromPerDivision(typedNumber(text), ch.scale));
    channelOffsetChanged(channel);
    updateLegend(true);
    displayChanged();
    return 0;
}

int64_t AdDialog::sweepControlValue()
{
    QWidget* w = viewWithTag(kTagSweep);
    if (auto* box = qobject_cast<QSpinBox*>(w))
        return box->value();
    return w ? QVControl::integerVal(w) : 0;
}

void AdDialog::setSweepControl(int64_t minimum, int64_t maximum, int64_t value)
{
    QWidget* w = viewWithTag(kTagSweep);
    if (!w)
        return;
    const QSignalBlocker block(w);
    const int lo = saturatingTrunc<int>(double(minimum)), hi = std::max(lo, saturatingTrunc<int>(double(maximum)));
    if (auto* box = qobject_cast<QSpinBox*>(w)) {
        box->setRange(lo, hi);
        box->setValue(saturatingTrunc<int>(double(value)));
    } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
        s->setRange(lo, hi);
        s->setValue(saturatingTrunc<int>(double(value)));
    }
    sweepControlShown_ = sweepControlValue();
    if (AdDialogNS* c = adController(); c && c->sweepSlider) {
        const QSignalBlocker quietSlider(c->sweepSlider.data());
        c->sweepSlider->setRange(lo, hi);
        c->sweepSlider->setValue(int(std::clamp<int64_t>(sweepControlShown_, lo, hi)));
    }
}

QByteArray AdDialog::commentFieldBytes()
{
    const QByteArray text = getString(kTagComment).toUtf8();
    return text.left(qsizetype(utf8PrefixBytes(text.constData(), 127)));
}

int AdDialog::panelChannelIndex(int panel) const
{
    if (panel < 0 || panel > 1)
        return -1;
    const int c = panelChannel[panel];
    return c >= 0 && c < std::clamp<int32_t>(channel_num, 0, kMaxChannels) ? c : -1;
}

void AdDialog::displayChanged()
{
    saveBackHeaderNeeded_ = true;
    if (!gQuittingFlag.load())
        broadcastWindowMessageFromAnyThread(31014, int64_t(static_cast<windowT*>(this)), 0);
}

// ---- legend ---------------------------------------------------------------------------------

void AdDialog::setControlText(int64_t tag)
{
    int panel = -1;
    switch (tag) {
    case kTagUpper1: case kTagLower1: case kTagUnit1: case kTagDataMax1: case kTagDataMin1: case kTagGainPerDiv1:
        panel = 0;
        break;
    case kTagUpper2: case kTagLower2: case kTagUnit2: case kTagDataMax2: case kTagDataMin2: case kTagGainPerDiv2:
        panel = 1;
        break;
    default: break;
    }
    const AdConvChannel* ch = nullptr;
    if (panel >= 0) {
        const int c = panelChannelIndex(panel);
        if (c < 0 || !channels[c].dispsw)
            return;
        ch = &channels[c];
    }
    const double span = disp_stoptime - disp_starttime;
    switch (tag) {
    case kTagDate: {
        const int ms = fractionMilliseconds(exp_time_subsec);
        setString(tag, QString::asprintf("%s.%.3d", adSummaryDateTime(exp_time).toUtf8().constData(), ms));
        break;
    }
    case kTagUpper1: case kTagUpper2:
        setString(tag, addisp::limitText(physical(*ch, ch->displayHigh())));
        break;
    case kTagLower1: case kTagLower2:
        setString(tag, addisp::limitText(physical(*ch, ch->displayLow())));
        break;
    case kTagTimeUnit:
        msecFlag = span < 10.0;
        setString(tag, addisp::timePerDivUnit(span));
        break;
    case kTagStart: setTitleOrText(*this, tag, addisp::displayTimeText(disp_starttime)); break;
    case kTagStop: setTitleOrText(*this, tag, addisp::displayTimeText(disp_stoptime)); break;
    case kTagUnit1: case kTagUnit2:
        setString(tag, QStringLiteral("[%1]").arg(ch->unitText()));
        break;
    case kTagDataMax1: case kTagDataMax2:
        setString(tag, QString::asprintf("%.6g", physical(*ch, ch->dmax)));
        break;
    case kTagDataMin1: case kTagDataMin2:
        setString(tag, QString::asprintf("%.6g", physical(*ch, ch->dmin)));
        break;
    case kTagGainPerDiv1: case kTagGainPerDiv2:
        setTitleOrText(*this, tag, addisp::valuePerDivText(ch->gain, ch->scale));
        break;
    case kTagDuration:
        setString(tag, QString::asprintf("duration %4.2f[sec]  interval%7.3f [msec]", duration, intervalSec() * 1000.0));
        break;
    default: break;
    }
}

void AdDialog::updateRangeTexts()
{
    for (int64_t tag : {kTagStart, kTagStop, kTagTimeUnit})
        setControlText(tag);
    hiliteControl(kTagShowAll, disp_starttime != 0 || disp_stoptime != duration);
    setString(kTagTimePerDiv, addisp::timePerDivText(disp_stoptime - disp_starttime));
}

void AdDialog::updateTimeScroller()
{
    const double span = disp_stoptime - disp_starttime;
    quietly(viewWithTag(kTagScroller), [&](QWidget* w) {
        auto* bar = qobject_cast<QScrollBar*>(w);
        if (!bar)
            return;
        const double room = duration - span;
        bar->setVisible(room > 0);
        if (room > 0) {
            bar->setRange(0, saturatingTrunc<int>(room * kScrollerStepsPerSecond));
            bar->setPageStep(std::max(1, saturatingTrunc<int>(span * kScrollerStepsPerSecond)));
            bar->setValue(saturatingTrunc<int>(disp_starttime * kScrollerStepsPerSecond));
        }
    });
}

void AdDialog::valueChanged(QWidget* sender)
{
    if (QVControl::tagOf(sender) != kTagTimePerDiv)
        return;
    const auto fields = slideTextEdits(kTagTimePerDiv, 0);
    SlideTextEdit* te = fields[0];
    if (!te)
        return;
    const bool ms = disp_stoptime - disp_starttime < 10.0;
    const double unit = ms ? 1000.0 : 1.0;
    // The settings start afresh, but the record goes on driving this field: a record without its
    // field no longer finds its window, and the field's report would miss the window's own handler.
    QWidget* const field = te->nsid_;
    *te = SlideTextEdit();
    te->nsid_ = field;
    // Every setting not named here is cleared, the linear-step switch and the step table choice
    // too: the field steps through the decade table (2.0 ms/div to 1.9 or 3.0), whose steps suit a
    // scale running from a sample's interval to the whole record; the step of 10 counts only when
    // linear steps are switched on.
    te->integerValues = false;
    te->linearStep = false;
    te->autoStep = false;
    te->autoStepKind = 0;
    te->minValue = intervalSec() * unit;
    te->maxValue = duration * unit;
    te->step = 10.0f;
    te->format.clear();
    te->format.appendStr("%.2f", 4);
}

void AdDialog::updateLegend(bool rerender)
{
    adRunOnMainSync([&] {
        if (rerender)
            needsRerender = 1;
        if (!isOpen())
            return;
        if (sweepCount < 0) {
            const int n = fileDataNumber();
            sweepCount = n < 3 ? 2 : n;
        }
        setSweepControl(1, sweepCount, dataNumber());
        showControl(kTagSweep, header_overwritable);
        setString(kTagComment, commentString());
        setInt(kTagAverageCount, int64_t(averageCount));
        setInt(kTagLayoutPageCount, int64_t(layoutPageCount));
        setInt(kTagMultiSweepCount, int64_t(multiSweepCount));
        updateRangeTexts();
        updateTimeScroller();
        // Check boxes send their action only when clicked: setting their state sends nothing.
        setControlState(kTagPeakSwitch, isPeak);
        setControlState(kTagGrid, isGrid);
        const Peak* sel = selectedMeasure();
        showControl(kTagFit, isPeak && sel && sel->peak_mode == kTau);
        AdDialogNS* ctl = adController();
        for (int p = 0; p < 2; ++p) {
            const int c = panelChannelIndex(p);
            quietly(viewWithTag(kChannelTag[p]), [&](QWidget* w) {
                auto* combo = qobject_cast<QComboBox*>(w);
                if (!combo)
                    return;
                combo->setCurrentIndex(c < 0 ? 0 : c + 1);
                if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
                    for (int item = 1; item < combo->count(); ++item)
                        if (QStandardItem* it = model->item(item))
                            it->setEnabled(item - 1 < channel_num);
            });
            showControl(kShownTag[p], c >= 0);
            if (c >= 0)
                setControlState(kShownTag[p], channels[c].dispsw != 0);
            showControl(p == 0 ? kTagUnit1 : kTagUnit2, c >= 0);
            if (c >= 0) {
                const AdConvChannel& ch = channels[c];
                quietly(viewWithTag(kGainTag[p]), [&](QWidget* w) {
                    QVControl::setIntVal(w, std::lround(addisp::gainSliderValue(ch.gain, ch.scale)));
                });
                quietly(viewWithTag(kOffsetTag[p]), [&](QWidget* w) { QVControl::setIntVal(w, -int64_t(ch.offset)); });
                setControlState(kFilterTag[p], filters[c].type != 0);
            }
            if (ctl) {
                QWidget* box = p == 0 ? ctl->box1.data() : ctl->box2.data();
                if (box)
                    box->setVisible(c >= 0);
            }
        }
        if (rerender)
            needsRerender = 1;
        invalidate(nullptr);
        for (int64_t tag : {kTagDate, kTagDuration, kTagUpper1, kTagLower1, kTagDataMax1, kTagDataMin1, kTagUnit1,
                            kTagUpper2, kTagLower2, kTagDataMax2, kTagDataMin2, kTagUnit2, kTagStart, kTagStop,
                            kTagTimeUnit, kTagGainPerDiv1, kTagGainPerDiv2})
            setControlText(tag);
        if (PeakDialog* panel = peakDialogIfMade(); panel && panel->isOpen())
            updatePeakDialog(false);
        QString summary;
        for (int c = 0; c < std::clamp<int32_t>(channel_num, 0, kMaxChannels); ++c) {
            if (filters[c].type == 0)
                continue;
            FilterRecord f;
            f.mode = filters[c].type;
            f.k = filters[c].k;
            std::copy(std::begin(filters[c].param), std::end(filters[c].param), f.param);
            // A wavelet is named by the family the channel is filtered with.
            f.waveletFamily = filters[c].waveletFamily;
            f.waveletMember = filters[c].waveletMember;
            // The filtered samples are made now if they are not yet: the name says whether
            // the filter worked.
            const bool failed = channelData(c) && filterFailed[c] != 0;
            if (!summary.isEmpty())
                summary += QStringLiteral(", ");
            summary += QStringLiteral("Ch%1:%2").arg(c + 1).arg(digitalFilterName(f, failed, false));
        }
        setString(kTagFilterSummary, summary);
        if (QWidget* v = mainView())
            v->update();
    });
}

// ---- gain and offset ------------------------------------------------------------------------

int AdDialog::gainOperation(int c, int code, double percent)
{
    if (c < 0 || c >= std::clamp<int32_t>(channel_num, 0, kMaxChannels))
        return 0;
    AdConvChannel& ch = channels[c];
    const int32_t oldGain = ch.gain, oldOffset = ch.offset;
    const int32_t g = code == 129 ? addisp::gainFromPercent(ch.scale, percent) : addisp::steppedGain(oldGain, ch.scale, code);
    if (g > 0) {
        ch.gain = uint16_t(g);
        if (ch.setOffset(addisp::centredOffset(oldGain, oldOffset, g)) != 0)
            ch.gain = uint16_t(std::max(oldGain, 1));
        channelOffsetChanged(c);
    }
    updateLegend(true);
    redrawSweepView(true);
    return 1;
}

int AdDialog::offsetOperation(int c, int code, int64_t value)
{
    if (c < 0 || c >= std::clamp<int32_t>(channel_num, 0, kMaxChannels))
        return 0;
    AdConvChannel& ch = channels[c];
    const int64_t o = code == 129 ? value : addisp::steppedOffset(ch.gain, ch.offset, ch.scale, code);
    ch.setOffset(int(std::clamp<int64_t>(o, -32767, 32767)));
    channelOffsetChanged(c);
    updateLegend(true);
    redrawSweepView(true);
    return 1;
}

// ---- moving between sweeps --------------------------------------------------------------------

void AdDialog::goToSweep(int64_t n)
{
    const int64_t d = n - dataNumber();
    if (d == 0)
        return;
    const int64_t position = fpos;
    const int step = int(std::clamp<int64_t>(d, INT32_MIN + 1, INT32_MAX));
    statusT st = readSweep(1, step, 0);
    const int dir = d > 0 ? 1 : -1;
    while (st == 272)
        st = readSweep(1, dir, 0);
    if (st != 0) {
        // Past either end: the last (forward) or the first (backward) sweep.
        st = readSweep(d > 0 ? 2 : 0, 0, 0);
        if (st != 0) {
            fpos = position;
            header_overwritable = false;
            readSweep(1, 0, 0);
        }
    }
    if (st == 0)
        updatePeakDialog(false);
    saveBackHeaderNeeded_ = true;
    postMessageToWindows(31015, int64_t(static_cast<windowT*>(this)), 0);
}

// ---- the action handler ----------------------------------------------------------------------


bool AdDialog::action(int64_t tag)
{
    AdWindowSettings& set = adWindowSettings();
    const int panel = (tag == kTagShown2 || tag == kTagGain2 || tag == kTagOffset2 || tag == kTagFullRange2 ||
                       tag == kTagUpperField2 || tag == kTagLowerField2 || tag == kTagScaleMode2 ||
                       tag == kTagGainPerDiv2 || tag == kTagBaseline2 || tag == kTagChannel2 ||
                       tag == kTagGainStep2 || tag == kTagOffsetStep2 || tag == kTagFilter2)
                          ? 1
                          : 0;
    const int c = panelChannelIndex(panel);
    AdConvChannel* ch = c >= 0 ? &channels[c] : nullptr;
    statusT status = 0;
    switch (tag) {
    case kTagSweep:
        // The box also sends its action when it loses the focus: a value nobody changed (it may
        // differ from the record number, as for packets numbered 0) moves nowhere.
        if (sweepControlValue() != sweepControlShown_)
            goToSweep(sweepControlValue());
        return true;
    case kTagShown1: case kTagShown2:
        if (ch) {
            ch->dispsw = isControlOn(tag) ? 1 : 0;
            updateLegend(true);
            displayChanged();
        }
        return true;
    case kTagGrid:
        isGrid = isControlOn(tag);
        updateLegend(true);
        return true;
    case kTagGain1: case kTagGain2:
        gainOperation(c, 129, 100.0 - getInt(tag));
        if (ch)
            displayChanged();
        return true;
    case kTagOffset1: case kTagOffset2:
        if (ch) {
            ch->setOffset(std::clamp(-getInt(tag), -32767, 32767));
            channelOffsetChanged(c);
            updateLegend(true);
            redrawSweepView(true);
            displayChanged();
        }
        return true;
    case kTagFullRange1: case kTagFullRange2:
        if (ch) {
            int lo = std::max<int>(ch->dmin, -32767), hi = std::max<int>(ch->dmax, -32767);
            if (lo > hi)
                std::swap(lo, hi);
            ch->dmin = int16_t(lo);
            ch->dmax = int16_t(hi);
            ch->gain = uint16_t(std::clamp(hi - lo, 1, 65535));
            ch->setOffset(lo);
            channelOffsetChanged(c);
            updateLegend(true);
            displayChanged();
        }
        return true;
    case kTagStart: case kTagStop:
        runTimeRangeDialog();
        return true;
    case kTagGainPerDiv1: case kTagGainPerDiv2:
        runGainDialog(c);
        return true;
    case kTagScroller: {
        const double span = disp_stoptime - disp_starttime;
        if (duration > span) {
            const double v = getInt(tag) / kScrollerStepsPerSecond;
            if (v != disp_starttime)
                setDisplayRange(v, v + span);
            redrawSweepView(true);
            setControlText(kTagStart);
            setControlText(kTagStop);
        }
        return true;
    }
    case kTagUpperField1: case kTagUpperField2:
    case kTagLowerField1: case kTagLowerField2:
        if (ch && ch->scale != 0) {
            const int v = addisp::countOfValue(getDouble(tag), ch->scale, ch->scale0);
            if (tag == kTagUpperField1 || tag == kTagUpperField2)
                ch->dispmax = int16_t(std::max<int>(v, ch->dispmin));
            else
                ch->dispmin = int16_t(std::min<int>(v, ch->dispmax));
            updateLegend(true);
            displayChanged();
        }
        return true;
    case kTagScaleMode1: case kTagScaleMode2:
        if (ch) {
            ch->scaleMode = ch->scaleMode == 1 ? 0 : 1;
            updateLegend(true);
            displayChanged();
        }
        return true;
    case kTagMultiSweep: {
        AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
        const bool wasPeak = isPeak;
        isPeak = false;
        const bool option = (EventNS::currentModifierFlags() & modNS::Option) != 0;
        int32_t k = 0;
        status = adSweepLoop(*this, int64_t(multiSweepCount), [&] {
            return option ? multi.addToGroup(*this, k++) : multi.addSweep(*this, false);
        });
        isPeak = wasPeak;
        if (wasPeak)
            updateLegend(false);
        multi.updateLegend(true);
        if (multiSweepCount >= 2)
            windowT::select(&multi);
        // The average window, handed on, empties and hides itself when it is set to.
        if (auto* mean = dynamic_cast<AdDialogMean*>(this); mean && mean->clearAfterTransfer)
            mean->hide();
        break;
    }
    case kTagAverage: case kTagAverageToMulti: {
        AdDialogMean& mean = sharedAdDialogMean();
        const bool wasPeak = isPeak;
        isPeak = false;
        mean.isPeak = false;
        status = adSweepLoop(*this, int64_t(averageCount), [&] {
            const statusT st = mean.addSweep(*this, false);
            mean.needsRerender = 1;
            mean.redrawSweepView(true);
            return st;
        });
        isPeak = wasPeak;
        if (wasPeak)
            updateLegend(false);
        mean.isPeak = isPeak;
        mean.updateLegend(false);
        // The average opens beside the window it was made from, not over its controls.
        if (tag == kTagAverage && averageCount >= 2) {
            placementNS::setWorksOn(mean.window(), window());
            windowT::select(&mean);
        }
        if (tag == kTagAverageToMulti && status == 0 && sharedAdDialogMultiSweep().addSweep(mean, true) != 0)
            QApplication::beep();
        break;
    }
    case kTagCopyToLayout:
        // With the print-division box on the displayed range is copied page by page; off,
        // sweep after sweep.
        if (isControlOn(kTagPrintDiv))
            status = adPageLoop(*this, [&] { return adCopyToLayout(*this, false); });
        else {
            // The copied sweeps go without the marks of the peak measures, which belong to the
            // window, not to the figure; the switch is put back afterwards.
            const bool wasPeak = isPeak;
            isPeak = false;
            status = adSweepLoop(*this, int64_t(layoutPageCount), [&] { return adCopyToLayout(*this, false); });
            isPeak = wasPeak;
            if (wasPeak)
                updateLegend(false);
            // The average and overlay windows, copied, give the front back to their source when
            // they are set to. The record browser, an overlay window of a file of its own, has no
            // source to return to and stays.
            if (auto* plus = dynamic_cast<AdDialogPlus*>(this);
                status == 0 && plus && !dynamic_cast<AdMeta*>(this) && plus->returnToSource)
                plus->hideAndReturnToSource();
        }
        break;
    case kTagAverageCount: averageCount = uint32_t(std::max(getInt(tag), 0)); return true;
    case kTagLayoutPageCount: layoutPageCount = uint32_t(std::max(getInt(tag), 0)); return true;
    case kTagMultiSweepCount: multiSweepCount = uint32_t(std::max(getInt(tag), 0)); return true;
    case kTagComment: {
        setComment(commentFieldBytes().constData());
        saveBackHeaderNeeded_ = true;
        return true;
    }
    case kTagShowAll:
        setDisplayRange(0, duration);
        updateLegend(true);
        displayChanged();
        return true;
    case kTagBaseline1: case kTagBaseline2:
        if (ch && sampleCount() >= 11) {
            if (const short* d = channelData(c)) {
                int32_t sum = 0;
                for (int i = 5; i < 10; ++i)
                    sum += d[i];
                const int32_t m = sum / 5;
                const int32_t div = int32_t(ch->gain) / 10;
                ch->setOffset(std::clamp(m - (panel == 0 ? 6 : 4) * div, -32767, 32767));
                channelOffsetChanged(c);
                updateLegend(true);
                displayChanged();
            }
        }
        return true;
    case kTagChannel1: case kTagChannel2:
        // Item 0 is "none", item c + 1 channel c.
        panelChannel[panel] = std::max<int>(-1, int(QVControl::selectedIndex(viewWithTag(tag))) - 1);
        updateLegend(false);
        return true;
    case kTagFit:
        if (Peak* p = selectedMeasure()) {
            const statusT st = p->fitCurve();
            updatePeakDialog(true);
            if (st == 0)
                displayChanged();
        }
        return true;
    case kTagPrintDiv:
        Pref(QStringLiteral("AdDialogPrintDiv")).setValue(QVariant(isControlOn(tag)));
        return true;
    case kTagTimePerDiv: {
        const double v = getDouble(tag);
        const double dt = intervalSec();
        double span = msecFlag ? v * 0.01 : v * 10.0;
        span = std::clamp(span, std::min(dt, 10.0 * duration), std::max(10.0 * duration, dt));
        if (disp_starttime + span != disp_stoptime)
            setDisplayRange(disp_starttime, std::max(disp_starttime + span, disp_starttime));
        setControlText(kTagStop);
        redrawSweepView(true);
        displayChanged();
        return true;
    }
    case 301: case 302: case 303: case 304: case 305: {
        // The boxes are the A/D Option menu's switches: its command turns the setting over, so
        // that choosing the independent peak settings applies them to the window and every
        // other A/D window's boxes follow (31026). A box already showing the setting does nothing.
        struct Switch {
            bool AdWindowSettings::*field;
            int64_t menuTag;
        };
        static constexpr Switch switches[] = {{&AdWindowSettings::autoSaveBackHeader, AdOptionMenu::kSaveBack},
                                              {&AdWindowSettings::keepDisplayOnRead, AdOptionMenu::kKeepDisplay},
                                              {&AdWindowSettings::advanceAfterLog, AdOptionMenu::kAdvance},
                                              {&AdWindowSettings::keepPeakSetOnRead, AdOptionMenu::kKeepPeaks},
                                              {&AdWindowSettings::usePrefPeakSet, AdOptionMenu::kUsePrefPeaks}};
        const Switch& sw = switches[tag - 301];
        if (set.*(sw.field) != isControlOn(tag))
            status = statusT(adOptionMenu().doMenuCommand(sw.menuTag));
        break;
    }
    case kTagGainStep1: case kTagGainStep2:
    case kTagOffsetStep1: case kTagOffsetStep2: {
        // The stepper is a scroll bar whose upper arrow lowers its value. That arrow is the
        // stepper's up: it magnifies the trace (one step down the ranges) and moves it up (the
        // offset one division lower), as the arrows of a stepper raise and lower what they move.
        const int v = getInt(tag);
        quietly(viewWithTag(tag), [](QWidget* w) { QVControl::setIntVal(w, 0); });
        if (!ch || v == 0)
            return true;
        const int code = v < 0 ? 20 : 21;
        if (tag == kTagGainStep1 || tag == kTagGainStep2)
            gainOperation(c, code, 0);
        else
            offsetOperation(c, code, 0);
        displayChanged();
        return true;
    }
    case kTagFilter1: case kTagFilter2:
        // The filter editor of the time-course plots, on this channel's filter, previewing each
        // change on the sweep; the switch then shows whether the channel filters.
        if (ch) {
            editChannelFilter(c);
            filteredCopies[c].resize(0);
            needsRerender = 1;
            redrawSweepView(true);
            saveBackHeaderNeeded_ = true;
            updateLegend(false);
        }
        return true;
    case kTagPeakSwitch:
        isPeak = isControlOn(tag);
        updatePeakDialog(false);
        if (isPeak && peakDialog().isOpen()) {
            windowT::select(&peakDialog());
            windowT::moveWindowSideBySide(&peakDialog(), this, true, 0);
            windowT::select(this);
        }
        redrawSweepView(false);
        return true;
    default: return dialogT::action(tag);
    }
    if (status != 0)
        alertErrorCode(status);
    return true;
}

// ---- the digital filter of a channel --------------------------------------------------------------

namespace {

DigitalFilter adDigitalFilterOf(const AdConvFilter& f)
{
    DigitalFilter d;
    d.mode = int32_t(f.type);
    d.k = f.k;
    for (int i = 0; i < 3; ++i)
        d.p[i] = f.param[i];
    d.p[3] = f.waveletFamily;
    d.p[4] = f.waveletMember;
    return d;
}

void adTakeDigitalFilter(const DigitalFilter& d, AdConvFilter& f)
{
    f.type = uint32_t(std::clamp(d.mode, 0, 7));
    f.k = d.k;
    for (int i = 0; i < 3; ++i)
        f.param[i] = d.p[i];
    f.waveletFamily = d.p[3];
    f.waveletMember = d.p[4];
}

} // namespace

int64_t AdDialog::editChannelFilter(int channel)
{
    if (channel < 0 || channel >= std::clamp<int32_t>(channel_num, 0, kMaxChannels))
        return kErrGeneral;
    DigitalFilter edited = adDigitalFilterOf(filters[channel]);
    // Each change shows at once: the channel's filtered samples are made anew and every
    // channel's data range follows.
    auto preview = [this, channel, &edited] {
        adTakeDigitalFilter(edited, filters[channel]);
        filteredCopies[channel].resize(0);
        for (int c = 0; c < std::clamp<int32_t>(channel_num, 0, kMaxChannels); ++c)
            channels[c].autoRange();
        needsRerender = 1;
        invalidate(nullptr);
    };
    const int64_t st = runDigitalFilterDialog(&edited, this, preview, QString());
    // OK leaves the edited setting, Cancel the one the channel had.
    if (st != kErrGeneral) {
        adTakeDigitalFilter(edited, filters[channel]);
        // Whichever way the editor ended, the data ranges are those of the samples as the
        // channel now filters them: after Cancel they were still the last preview's.
        filteredCopies[channel].resize(0);
        for (int c = 0; c < std::clamp<int32_t>(channel_num, 0, kMaxChannels); ++c)
            channels[c].autoRange();
        needsRerender = 1;
        invalidate(nullptr);
    }
    return st;
}

// ---- readout, wheel, context menu --------------------------------------------------------------

bool AdDialog::updateCursorReadout()
{
    AdDialogNS* ctl = adController();
    auto* view = ctl ? qobject_cast<ViewNS*>(ctl->mainSweep.data()) : nullptr;
    if (!view)
        return true;
    const QRectF b = view->bounds();
    const vec2<double> m = mousePos(view);
    if (isMouseIn(view)) {
        const bool shift = (EventNS::currentModifierFlags() & modNS::Shift) != 0;
        cursorSet(cursorForID(shift ? 9060 : 18006));
        const double left = b.x() + std::min(b.width(), 0.0), width = std::fabs(b.width());
        const double span = disp_stoptime - disp_starttime;
        const double t = disp_starttime + (width != 0 ? (m.x - left) * span / width : 0.0);
        unhideControl(kTagReadoutTime);
        setString(kTagReadoutTime, QString::asprintf("%.3f", t));
        const double bottom = b.y() + std::max(b.height(), 0.0), height = std::fabs(b.height());
        for (int p = 0; p < 2; ++p) {
            const int c = panelChannelIndex(p);
            if (c < 0)
                continue;
            const AdConvChannel& ch = channels[c];
            const double v = addisp::readoutValue(physical(ch, ch.displayLow()), physical(ch, ch.displayHigh()), bottom,
                                                  height, m.y);
            unhideControl(kReadoutTag[p]);
            hiliteControl(kReadoutTag[p], false);
            setString(kReadoutTag[p], QString::asprintf("%.4g", v));
            if (QWidget* w = viewWithTag(kReadoutTag[p])) {
                QPalette pal = w->palette();
                pal.setColor(QPalette::WindowText, channelColour(c));
                w->setPalette(pal);
            }
        }
        return true;
    }
    // The cursor line drawn while the mouse was inside goes away.
    if (!isControlHidden(kTagReadoutTime))
        view->update();
    auto overPanel = [](QWidget* panel) { return panel && isMouseIn(panel); };
    const bool secondary = (QApplication::mouseButtons() & Qt::RightButton) != 0;
    const uint64_t mods = EventNS::currentModifierFlags();
    if (ctl && (overPanel(ctl->dispCntl1) || overPanel(ctl->dispCntl2))) {
        if ((mods & (modNS::Shift | modNS::Control)) || secondary)
            cursorSet(cursorForID(8003));
        else {
            // The time cursor of the panel, its variant by whether the panel's channel is shown.
            const int p = overPanel(ctl->dispCntl1) ? 0 : 1;
            const int c = panelChannelIndex(p);
            const int shown = c >= 0 && channels[c].dispsw ? 1 : 0;
            cursorSet(cursorForID((p == 0 ? 27011 : 27010) + 3 * shown));
        }
    } else {
        cursorSet(cursorForID(0));
    }
    if (!isControlHidden(kTagReadoutTime))
        for (int64_t tag : {kTagReadoutTime, kTagReadout1, kTagReadout2})
            hideControl(tag);
    return true;
}

bool AdDialog::mouseMoved(const EventNS&)
{
    updateCursorReadout();
    return false;
}

bool AdDialog::scrollWheel(const vec2<double>* location, uint64_t modifierFlags, int16_t axis, int32_t delta)
{
    AdDialogNS* ctl = adController();
    int panel = -1;
    if (ctl && ctl->dispCntl1 && isMouseIn(ctl->dispCntl1))
        panel = 0;
    else if (ctl && ctl->dispCntl2 && isMouseIn(ctl->dispCntl2))
        panel = 1;
    if (panel < 0)
        return dialogT::scrollWheel(location, modifierFlags, axis, delta);
    const int c = panelChannelIndex(panel);
    QWidget* view = ctl->mainSweep;
    const double h = view ? view->height() : 0.0;
    if (c < 0 || h == 0 || axis != 1)
        return true;
    AdConvChannel& ch = channels[c];
    ch.setOffset(std::clamp(addisp::wheelOffset(ch.offset, delta, h, ch.displayLow(), ch.displayHigh()), -32767, 32767));
    channelOffsetChanged(c);
    updateLegend(true);
    return true;
}

bool AdDialog::addExportItems(bool testOnly, menuT* menu)
{
    if (testOnly)
        return true;
    if (!menu)
        return false;
    menu->appendItemf(30031, "Copy");
    menu->appendItemf(30069, "append to Layout/l");
    menu->appendItemf(30020, "export to Igor.../E");
    return dialogT::addExportItems(false, menu);
}
